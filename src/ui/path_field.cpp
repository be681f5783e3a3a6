#include "ui/path_field.h"

#include "ui/error_report.h"
#include "ui/file_sizes.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QScreen>
#include <QStyle>
#include <QSysInfo>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace Vexlock {

namespace {

// Pending answer for the next browse(): a file name confirms, nullopt cancels.
std::optional<std::optional<QString>> s_nextAnswer;

// Whether a file URL names a file of this machine: no host, "localhost" or the machine's own
// name, and nothing else before the path (a user, a port). Another host's file is not here, and
// as a path ("//server/share/x", which Linux reads as "/server/share/x") it would name another
// file.
bool onThisMachine(const QUrl& url)
{
    const QString authority = url.authority(QUrl::FullyEncoded);
    return authority.isEmpty() || authority.compare(u"localhost", Qt::CaseInsensitive) == 0 ||
           authority.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

// Whether a local file URL's path is a whole absolute name. A relative one would be looked up
// from wherever the program started; one that begins "//" is the form of another host's share;
// a '/' or a NUL within a name can only have been encoded, and would split or cut it; a query or
// a fragment is a '?' or '#' of the name left unencoded, which cut it short.
bool namesWholeFile(const QUrl& url)
{
    const QString path = url.path(QUrl::FullyEncoded);
    return path.startsWith(u'/') && !path.startsWith(u"//") &&
           !path.contains(u"%2F", Qt::CaseInsensitive) && !path.contains(u"%00") &&
           !url.hasQuery() && !url.hasFragment();
}

// The local file a drag carries, its host left out, or an empty URL when it carries none. A URL
// the parser could not read is none either: it drops a host it cannot read ("%ff", "a b") and
// keeps the path, which would read as a local name.
QUrl droppedLocalUrl(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    QUrl url = data->urls().value(0);
    if (!url.isValid() || !url.isLocalFile() || !onThisMachine(url) || !namesWholeFile(url))
        return {};
    url.setHost({});
    return url;
}

QString droppedLocalFile(const QMimeData* data)
{
    return droppedLocalUrl(data).toLocalFile();
}

// The name's bytes as the drag carries them: a file manager percent-encodes them, so they
// survive even where they are not UTF-8.
QByteArray droppedNameBytes(const QMimeData* data)
{
    return QByteArray::fromPercentEncoding(
        droppedLocalUrl(data).path(QUrl::FullyEncoded).toLatin1());
}

// A file name whose bytes are not UTF-8 reads as text with U+FFFD in their place, and that
// text names another file, or none: a step would read or write the wrong file.
bool nameWasLost(const QString& path, const QByteArray& nameBytes = {})
{
    if (!nameBytes.isEmpty() && QFile::encodeName(path) != nameBytes)
        return true;
    const QFileInfo file(path);
    return path.contains(QChar::ReplacementCharacter) && !file.exists() && !file.isSymLink();
}

// Grows a dialog, as it is first shown, by as much as its list's columns reach past the list:
// the widths come from fitRussianColumns or from the user's settings, where the last dialog left
// them, and a dialog of the toolkit's first size need not hold them.
class GrowToColumns : public QObject
{
public:
    GrowToColumns(QFileDialog* dialog, QTreeView* list) : QObject(dialog), m_list(list) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto* dialog = static_cast<QWidget*>(watched);
        dialog->removeEventFilter(this);
        // Laid out by now, at the size it is about to appear in.
        const int past = m_list->header()->length() - m_list->viewport()->width();
        if (past <= 0)
            return false;
        int width = dialog->width() + past;
        if (const QScreen* screen = dialog->screen())
            width = std::min(width, screen->availableGeometry().width());
        dialog->resize(std::max(width, dialog->width()), dialog->height());
        return false;
    }

private:
    QTreeView* m_list;
};

// The toolkit sizes the list's size and date columns for English texts ("128.88 GB",
// "10/29/81 02:02PM"); the Russian ones are wider and would be cut ("19,…КиБ"). The dialog
// grows by as much, so the columns stay in view.
void fitRussianColumns(QFileDialog* dialog)
{
    auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!list)
        return;
    const QFontMetrics metrics(list->font());
    // The item's own margins, as its delegate lays them out, and a little air.
    const int margins =
        2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1) +
        metrics.averageCharWidth();
    int size = 0;
    for (int power = 1; power <= 5; ++power) // "1 024,00 КиБ" up to "1 024,00 ПиБ"
        size = std::max(
            size, metrics.horizontalAdvance(russianFileSize((qint64(1) << (10 * power + 10)) - 1)));
    const QString date = QLocale::system().toString(QDateTime(QDate(2000, 12, 28), QTime(20, 0)),
                                                    QLocale::ShortFormat);
    QHeaderView* header = list->header();
    const auto widen = [header](int column, int width) {
        header->resizeSection(column, std::max(header->sectionSize(column), width));
    };
    widen(1, size + margins);
    widen(3, metrics.horizontalAdvance(date) + margins);
    dialog->installEventFilter(new GrowToColumns(dialog, list));
}

void reportLostName(const QString& path)
{
    ErrorReport::show(QStringLiteral("Имя файла содержит байты, которые не читаются как UTF-8 "
                                     "(на их месте знак \uFFFD):\n%1\n"
                                     "Под этим именем программа открыла бы другой файл, "
                                     "поэтому оно не принято. Переименуйте файл.")
                          .arg(path));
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
            if (nameWasLost(path, droppedNameBytes(drop->mimeData()))) {
                // Told once the drop has ended, so the dragging program is not kept waiting.
                QTimer::singleShot(0, m_field, [path] { reportLostName(path); });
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
    // The list's sizes in Russian units, as its other columns are.
    dialog->setProxyModel(new RussianFileSizes(dialog));
    fitRussianColumns(dialog);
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
    if (nameWasLost(chosen)) {
        reportLostName(chosen);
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
