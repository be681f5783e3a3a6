#include "ui/path_field.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

#include <utility>

namespace Vexlock {

namespace {

// Pending answer for the next browse(): a file name confirms, nullopt cancels.
std::optional<std::optional<QString>> s_nextAnswer;

// The local file a drag carries, or an empty text when it carries none.
QString droppedLocalFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return {};
    return urls.first().toLocalFile();
}

class FileDropFilter : public QObject
{
public:
    FileDropFilter(QLineEdit* field, std::function<bool()> accepting)
        : QObject(field), m_field(field), m_accepting(std::move(accepting))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_field)
            return false;
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (droppedLocalFile(drag->mimeData()).isEmpty())
                return false;
            // A field that holds no path for the moment (a key shown in its place) refuses a
            // file rather than taking its name as text.
            if (m_accepting && !m_accepting())
                drag->ignore();
            else
                drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QString path = droppedLocalFile(drop->mimeData());
            if (path.isEmpty())
                return false;
            if (m_accepting && !m_accepting()) {
                drop->ignore();
                return true;
            }
            m_field->setText(path);
            drop->acceptProposedAction();
            return true;
        }
        default:
            return false;
        }
    }

private:
    QLineEdit* m_field;
    std::function<bool()> m_accepting;
};

} // namespace

QFileDialog* createOpenDialog(QWidget* window)
{
    auto* dialog = new QFileDialog(window);
    // Qt's own dialog behaves the same on every desktop.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // The same dialog names files that a step will create or replace without a question.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setViewMode(QFileDialog::Detail);
    dialog->setSizeGripEnabled(true);
    return dialog;
}

void browse(QFileDialog* dialog, QLineEdit* field)
{
    QString chosen;
    if (s_nextAnswer) {
        const std::optional<QString> answer = *std::exchange(s_nextAnswer, std::nullopt);
        if (!answer)
            return;
        chosen = *answer;
    } else {
        if (dialog->exec() != QDialog::Accepted)
            return;
        chosen = dialog->selectedFiles().value(0);
        if (chosen.isEmpty())
            return;
    }
    // The next visit starts at the last chosen file.
    dialog->selectFile(chosen);
    field->setText(chosen);
}

void setNextBrowseAnswerForTesting(std::optional<QString> fileName)
{
    s_nextAnswer = std::move(fileName);
}

void acceptFileDrops(QLineEdit* field, std::function<bool()> accepting)
{
    field->setAcceptDrops(true);
    field->installEventFilter(new FileDropFilter(field, std::move(accepting)));
}

} // namespace Vexlock
