#pragma once

#include "ui/vexlock_window.h"
#include "password/password_gate.h"

#include <memory>

class QFileDialog;

namespace Ui {
class TForm8;
}

// "Uncrypt file": decrypts one file into another with the key typed into Edit3, read anew
// while the run goes on. A run that fails once its files are open leaves "Расшифровать"
// hidden for the rest of the program's run.
class TForm8 : public Vexlock::VexlockWindow
{
    Q_OBJECT

public:
    explicit TForm8(QWidget* parent = nullptr);
    ~TForm8() override;

private slots:
    void Button1Click();
    void BitBtn2Click();
    void BitBtn1Click();
    void Button3Click();
    void Button2Click();

private:
    std::unique_ptr<Ui::TForm8> ui;
    Vexlock::PasswordGate m_gate;
    QFileDialog* OpenDialog1 = nullptr;
    QFileDialog* OpenDialog2 = nullptr;

    // Key position counter: 1 + the bytes decrypted so far. The key is not kept: it is the
    // text of Edit3. The source F and the destination DZ belong to the step itself.
    qint64 I = 1;
};
