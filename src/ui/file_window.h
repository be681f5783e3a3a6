#pragma once

#include "ui/password_gate.h"
#include "ui/status.h"
#include "ui/task_window.h"

#include <QList>

#include <functional>
#include <optional>

class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Vexlock {

// What the four windows that work on files share: the password gate and the work controls it
// reveals, the browse dialogs paired with their path fields, file drops, the status field,
// copying a key and the guarded step.
class FileWindow : public TaskWindow
{
    Q_OBJECT

public:
    // Puts a file's name into the first path field (the file to read) as a browse would: a
    // file named at start-up is there once the password is accepted.
    void fillFirstPathField(const QString& path);

protected:
    // A field that browsing, or a dropped file, fills with a file name, while its browse button
    // shows. Its dialog is made on first use and keeps the last chosen name from then on.
    struct BrowsedField
    {
        QLineEdit* field;
        QPushButton* browseButton;
        QString dialogName;
        QFileDialog* dialog = nullptr;
    };

    // The controls the base works with, handed over once setupUi() has made them.
    struct Controls
    {
        QLabel* background = nullptr;
        PasswordGate::Controls gate;
        QPushButton* back = nullptr;
        QLineEdit* statusField = nullptr;
        // Where "Ошибка" goes when the password record cannot be read.
        QLineEdit* gateFailureField = nullptr;
        QList<BrowsedField> paths;
    };

    using TaskWindow::TaskWindow;

    void setUpFileWindow(Controls controls);
    // The same from a generated form: the four windows give their shared controls the same
    // names (the background, the gate, "Назад" and the status field).
    template <typename Form>
    void setUpFileWindow(Form* form, QList<QWidget*> work, QLineEdit* gateFailureField,
                         QList<BrowsedField> paths)
    {
        setUpFileWindow({.background = form->Image1,
                         .gate = {.prompt = form->Label2,
                                  .hint = form->Label3,
                                  .password = form->Edit1,
                                  .ok = form->Button1,
                                  .work = std::move(work)},
                         .back = form->Button2,
                         .statusField = form->Edit6,
                         .gateFailureField = gateFailureField,
                         .paths = std::move(paths)});
    }
    // Runs the field's dialog; a confirmed choice replaces the field's text.
    void browseFor(QLineEdit* field);

    void setStatus(Status status);
    // Puts the key field's text on the clipboard, then "Скопировано в буфер обмена".
    void copyKey(const QLineEdit* keyField);
    // runGuarded() that writes "Ошибка" into the status field on failure.
    bool runStep(const std::function<void(EventPump& pump)>& step);

protected slots:
    // "Ok" of the password gate; a window with a preparation of its own runs it first.
    virtual void Button1Click();
    // "Назад".
    void Button2Click();

private:
    std::optional<PasswordGate> m_gate;
    QLineEdit* m_statusField = nullptr;
    QList<BrowsedField> m_pathFields;
};

} // namespace Vexlock
