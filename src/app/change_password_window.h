#pragma once

#include "password/password_record.h"
#include "ui/task_window.h"

#include <memory>

namespace Ui {
class TForm9;
}

// "Change password": the old password, then the new one, then "Успешно" for the rest of the
// run. Its handlers are not guarded: a failure goes to the standard error report.
class TForm9 : public Vexlock::TaskWindow
{
    Q_OBJECT

public:
    explicit TForm9(QWidget* parent = nullptr);
    ~TForm9() override;

private slots:
    void Button1Click();
    void Button3Click();
    void Button2Click();

private:
    std::unique_ptr<Ui::TForm9> ui;
    Vexlock::PasswordCheck m_check; // PASSWORDHASH and PASSWORD1HASH
};
