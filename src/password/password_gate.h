#pragma once

#include "password/password_record.h"

#include <QStringList>

class QWidget;

namespace Vexlock {

// The password gate with which the four file windows open: Label2, Label3, Edit1 and
// Button1 "Ok" (found by name in the window). On a match the gate hides itself and shows
// the window's work controls; on a mismatch nothing changes; when the record cannot be
// read, "Ошибка" goes to the failure target.
class PasswordGate
{
public:
    enum class FailureTarget {
        PasswordField, // Edit1 (encrypt file, decrypt file, decrypt archive)
        StatusField,   // Edit6, still hidden (encrypt archive)
    };

    PasswordGate(QWidget* window, FailureTarget target, QStringList workControls);

    // The check of "Ok", run after the window's own preparation. True on a match.
    bool check();

    const PasswordCheck& values() const { return m_check; }

private:
    QWidget* m_window;
    FailureTarget m_target;
    QStringList m_workControls;
    PasswordCheck m_check;
};

} // namespace Vexlock
