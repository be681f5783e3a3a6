#pragma once

#include "password/password_record.h"

#include <QList>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace Vexlock {

// The password gate with which the four file windows open. On a match the gate hides its own
// controls and shows the window's work controls; on a mismatch nothing changes; when the
// record cannot be read, the window is told through recordUnreadable.
class PasswordGate
{
public:
    struct Controls
    {
        QLabel* prompt = nullptr; // "Введите пароль"
        QLabel* hint = nullptr;   // names the installation's default password
        QLineEdit* password = nullptr;
        QPushButton* ok = nullptr;
        QList<QWidget*> work; // shown for the rest of the run after a match
    };

    PasswordGate(Controls controls, std::function<void()> recordUnreadable);

    // The check of "Ok", run after the window's own preparation. True on a match.
    bool check();

    const PasswordCheck& values() const { return m_check; }

    // "По умолчанию" and the password whose record the installation ships.
    static QString defaultPasswordHint();

private:
    Controls m_controls;
    std::function<void()> m_recordUnreadable;
    PasswordCheck m_check;
};

} // namespace Vexlock
