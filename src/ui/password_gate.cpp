/*
 * Keeps a file window behind a password. The constructor writes the hint. check() tests the
 * entered text through PasswordCheck and, on a match, swaps the gate's controls for the work
 * controls.
 */
#include "ui/password_gate.h"

#include "build_config.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace Vexlock {

PasswordGate::PasswordGate(Controls controls, std::function<void()> recordUnreadable)
    : m_controls(std::move(controls)), m_recordUnreadable(std::move(recordUnreadable))
{
    // Written from the build setting, so the hint and the shipped record always agree.
    m_controls.hint->setText(defaultPasswordHint());
}

QString PasswordGate::defaultPasswordHint()
{
    return QStringLiteral("По умолчанию ") + QStringLiteral(VEXLOCK_DEFAULT_PASSWORD);
}

bool PasswordGate::check()
{
    bool matched = false;
    // Any exception from the check counts as an unreadable record: the window is told, false is
    // returned and no control changes.
    try {
        matched = m_check.CheckPassword(m_controls.password->text());
    } catch (...) {
        m_recordUnreadable();
        return false;
    }
    if (!matched)
        return false;
    // These gate controls stay hidden from then on, because nothing here shows them again.
    const QList<QWidget*> gate = {m_controls.prompt, m_controls.hint, m_controls.password,
                                  m_controls.ok};
    for (QWidget* control : gate)
        control->hide();
    for (QWidget* control : std::as_const(m_controls.work))
        control->show();
    return true;
}

} // namespace Vexlock
