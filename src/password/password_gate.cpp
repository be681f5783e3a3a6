/*
 * Implements the password gate. The constructor fills in the default-password hint, and check()
 * compares the typed text with the record through PasswordCheck. On a match, check() swaps the
 * gate controls for the window's work controls. Every control is looked up by object name at each
 * use, so a window that lacks one simply skips it.
 */
#include "password/password_gate.h"

#include "ui/status.h"
#include "ui/vexlock_window.h"
#include "build_config.h"

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace Vexlock {

namespace {

// The gate's own controls, which are hidden together once the password matches.
const QStringList GateControls = {QStringLiteral("Label2"), QStringLiteral("Label3"),
                                  QStringLiteral("Edit1"), QStringLiteral("Button1")};

void setVisible(QWidget* window, const QStringList& names, bool visible)
{
    for (const QString& name : names)
        if (auto* control = window->findChild<QWidget*>(name))
            control->setVisible(visible);
}

} // namespace

PasswordGate::PasswordGate(QWidget* window, FailureTarget target, QStringList workControls)
    : m_window(window), m_target(target), m_workControls(std::move(workControls))
{
    // The hint names the installation's default password, the one its shipped record holds.
    if (auto* hint = m_window->findChild<QLabel*>(QStringLiteral("Label3"))) {
        // The default password is fixed at build time, so the hint and the shipped record must
        // agree.
        hint->setText(QStringLiteral("По умолчанию ") + QStringLiteral(VEXLOCK_DEFAULT_PASSWORD));
        fitLabelsToText(m_window);
    }
}

bool PasswordGate::check()
{
    auto* passwordField = m_window->findChild<QLineEdit*>(QStringLiteral("Edit1"));
    const QString typed = passwordField ? passwordField->text() : QString();
    bool matched = false;
    try {
        matched = m_check.CheckPassword(typed);
    } catch (...) {
        const QString field = m_target == FailureTarget::PasswordField ? QStringLiteral("Edit1")
                                                                       : QStringLiteral("Edit6");
        if (auto* target = m_window->findChild<QLineEdit*>(field))
            target->setText(statusText(Status::Error));
        return false;
    }
    if (!matched)
        return false;
    setVisible(m_window, GateControls, false);
    setVisible(m_window, m_workControls, true);
    return true;
}

} // namespace Vexlock
