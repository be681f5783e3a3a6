#pragma once

#include "password/password_gate.h"
#include "ui/status.h"
#include "ui/vexlock_window.h"

#include <QList>

#include <functional>
#include <optional>

class QFileDialog;
class QLabel;
class QLineEdit;

namespace Vexlock {

// What the four windows that work on files share: the password gate and the work controls it
// reveals, the browse dialogs paired with their path fields, file drops, the status field,
// copying a key and the guarded step.
class FileWindow : public VexlockWindow
{
    Q_OBJECT

protected:
    // The controls the base works with, handed over once setupUi() has made them.
    struct Controls
    {
        QLabel* background = nullptr;
        PasswordGate::Controls gate;
        QLineEdit* statusField = nullptr;
        // Where "Ошибка" goes when the password record cannot be read.
        QLineEdit* gateFailureField = nullptr;
    };

    using VexlockWindow::VexlockWindow;

    void setUpFileWindow(Controls controls);
    // A field that browsing, or a dropped file, fills with a file name. Its dialog is made on
    // first use and keeps the last chosen name from then on.
    void addPathField(QLineEdit* field, const QString& dialogName);
    // Runs the field's dialog; a confirmed choice replaces the field's text.
    void browseFor(QLineEdit* field);

    // The check of "Ok"; true on a match.
    bool checkPassword() { return m_gate->check(); }

    void setStatus(Status status);
    // Puts the key field's text on the clipboard, then "Скопировано в буфер обмена".
    void copyKey(const QLineEdit* keyField);
    // runGuarded() that writes "Ошибка" into the status field on failure.
    bool runStep(const std::function<void()>& step);

private:
    struct PathField
    {
        QLineEdit* field;
        QString dialogName;
        QFileDialog* dialog = nullptr;
    };

    std::optional<PasswordGate> m_gate;
    QLineEdit* m_statusField = nullptr;
    QList<PathField> m_pathFields;
};

} // namespace Vexlock
