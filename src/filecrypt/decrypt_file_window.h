#pragma once

#include "ui/file_window.h"

#include <memory>

namespace Ui {
class TForm8;
}

// "Uncrypt file": decrypts one file into another with the key typed into Edit3, read anew
// while the run goes on. A run that fails once its files are open leaves "Расшифровать"
// hidden for the rest of the program's run.
class TForm8 : public Vexlock::FileWindow
{
    Q_OBJECT

public:
    explicit TForm8(QWidget* parent = nullptr);
    ~TForm8() override;

private slots:
    void BitBtn2Click();
    void BitBtn1Click();
    void Button3Click();

private:
    // The key is not kept: it is the text of Edit3, read anew while a run goes on. The source
    // F and the destination DZ belong to the step itself.
    std::unique_ptr<Ui::TForm8> ui;
};
