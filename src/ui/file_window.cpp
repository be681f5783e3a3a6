#include "ui/file_window.h"

#include "ui/path_field.h"
#include "ui/window_look.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>

namespace Vexlock {

void FileWindow::setUpFileWindow(Controls controls)
{
    m_statusField = controls.statusField;
    // The layout's "Ожидание" too reads from its start, where a wide font overflows the field.
    setStatus(Status::Waiting);
    QLineEdit* failureField = controls.gateFailureField;
    connect(controls.gate.ok, &QPushButton::clicked, this, &FileWindow::Button1Click);
    connect(controls.back, &QPushButton::clicked, this, &FileWindow::Button2Click);
    // The gate writes its hint before the labels are fitted to their texts. Only the status
    // field takes the whole text as a tool tip too: a password field keeps none.
    m_gate.emplace(std::move(controls.gate), [this, failureField] {
        if (failureField == m_statusField)
            setStatus(Status::Error);
        else
            failureField->setText(statusText(Status::Error));
    });
    m_pathFields = std::move(controls.paths);
    const QIcon folder = glyphIcon(QStringLiteral(":/images/folder.png"));
    for (const BrowsedField& path : std::as_const(m_pathFields)) {
        QPushButton* button = path.browseButton;
        button->setIcon(folder);
        acceptFileDrops(path.field, [button] { return !button->isHidden(); });
    }
    applyCommonLook(controls.background);
}

void FileWindow::Button1Click()
{
    m_gate->check();
}

void FileWindow::Button2Click()
{
    goBack();
}

void FileWindow::fillFirstPathField(const QString& path)
{
    m_pathFields.first().field->setText(path);
}

void FileWindow::browseFor(QLineEdit* field)
{
    for (BrowsedField& path : m_pathFields) {
        if (path.field != field)
            continue;
        if (!path.dialog) {
            path.dialog = createOpenDialog(this);
            path.dialog->setObjectName(path.dialogName);
        }
        browse(path.dialog, field);
        return;
    }
}

void FileWindow::setStatus(Status status)
{
    showStatus(m_statusField, status);
}

void FileWindow::copyKey(const QLineEdit* keyField)
{
    QGuiApplication::clipboard()->setText(keyField->text());
    setStatus(Status::Copied);
}

bool FileWindow::runStep(const std::function<void(EventPump& pump)>& step)
{
    const bool ok = runGuarded(step);
    if (!ok)
        setStatus(Status::Error);
    return ok;
}

} // namespace Vexlock
