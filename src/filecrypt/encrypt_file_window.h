#pragma once

#include "ui/file_window.h"

#include <QByteArray>

#include <memory>

namespace Ui {
class TForm7;
}

// "Crypt file": encrypts one file into another under a digit key drawn for the run, then
// shows the key. A failed run leaves "Зашифровать" hidden for the rest of the program's run.
class TForm7 : public Vexlock::FileWindow
{
    Q_OBJECT

public:
    explicit TForm7(QWidget* parent = nullptr);
    ~TForm7() override;

private slots:
    void BitBtn1Click();
    void BitBtn2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();

private:
    std::unique_ptr<Ui::TForm7> ui;

    // The step's working values. The source F and the destination DZ belong to the step
    // itself, so a failure closes them as it unwinds.
    QByteArray S;  // the key while it is drawn; emptied at the start of every step
    QByteArray K0; // the key of the latest step that drew one
    int VMAX = 0;  // key length of the current step, clamped
};
