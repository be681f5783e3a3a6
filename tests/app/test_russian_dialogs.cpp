// The browse dialogs' lists speak Russian to their last cell, as the windows do, whatever the
// user's locale: the sizes, the type names and the dates.

#include "app/toolkit_translation.h"
#include "test_support.h"
#include "ui/path_field.h"

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <utime.h>

#include <algorithm>
#include <limits>

using namespace Vexlock;
using namespace TestSupport;

namespace {

// Every fixture was last changed then, so its date cell is a fixed text.
const QDateTime Modified(QDate(2024, 3, 5), QTime(14, 7));

void setModified(const QString& path)
{
    const time_t when = time_t(Modified.toSecsSinceEpoch());
    const utimbuf times{when, when};
    QCOMPARE(::utime(QFile::encodeName(path).constData(), &times), 0);
}

} // namespace

class TestRussianDialogs : public QObject
{
    Q_OBJECT

private:
    WorkDir m_dir{false};
    QWidget m_window;
    QFileDialog* m_dialog = nullptr;
    QTreeView* m_list = nullptr;

    // The rows of the dialog's list, as it shows them.
    QStringList shownNames() const
    {
        QStringList names;
        const QAbstractItemModel* shown = m_list->model();
        for (int row = 0; row < shown->rowCount(m_list->rootIndex()); ++row)
            names << shown->index(row, 0, m_list->rootIndex()).data().toString();
        return names;
    }

    // How far the columns reach past the right edge of the dialog's list at its first size.
    static int overflow(QFileDialog* dialog)
    {
        dialog->show();
        if (!QTest::qWaitForWindowExposed(dialog))
            return std::numeric_limits<int>::max();
        const auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        const int past = list->header()->length() - list->viewport()->width();
        dialog->hide();
        return past;
    }

    QString cell(const QString& name, int column) const
    {
        const int row = int(shownNames().indexOf(name));
        if (row < 0)
            return QStringLiteral("(no row %1)").arg(name);
        return m_list->model()->index(row, column, m_list->rootIndex()).data().toString();
    }

private slots:
    void initTestCase()
    {
        // The password record, a file of 20 000 bytes and a folder.
        writeFile(m_dir.path("md5"), QByteArray(35, 'a'));
        writeFile(m_dir.path("large.txt"), QByteArray(20000, 'b'));
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));
        for (const char* name : {"md5", "large.txt", "folder"})
            setModified(m_dir.path(QString::fromLatin1(name)));
        // The program's own dialog, showing the folder as a browse button would.
        m_dialog = createOpenDialog(&m_window);
        m_list = m_dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(m_list);
        auto* files = m_dialog->findChild<QFileSystemModel*>();
        QVERIFY(files);
        QSignalSpy loaded(files, &QFileSystemModel::directoryLoaded);
        m_dialog->setDirectory(m_dir.path());
        QVERIFY(loaded.wait());
        // The details (sizes, dates) are gathered apart from the names.
        QTRY_COMPARE(shownNames().size(), 3);
        QTRY_VERIFY(!cell(QStringLiteral("large.txt"), 3).isEmpty());
    }

    void systemLocaleIsRussian()
    {
        QCOMPARE(QLocale::system().language(), QLocale::Russian);
        // Only the window program's: the user's locale variables said English.
        QCOMPARE(QLocale::system().decimalPoint(), QStringLiteral(","));
    }

    // Size, type name and date of each fixture: no Latin letter in any of them.
    void cells_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("expected");
        QTest::newRow("md5, size") << "md5" << 1 << "35 Б";
        QTest::newRow("20 000 bytes, size") << "large.txt" << 1 << "19,53 КиБ";
        QTest::newRow("folder, size") << "folder" << 1 << "";
        QTest::newRow("md5, type") << "md5" << 2 << "Текстовый документ";
        QTest::newRow("20 000 bytes, type") << "large.txt" << 2 << "Текстовый документ";
        QTest::newRow("folder, type") << "folder" << 2 << "Папка";
        QTest::newRow("md5, date") << "md5" << 3 << "05.03.2024 14:07";
        QTest::newRow("20 000 bytes, date") << "large.txt" << 3 << "05.03.2024 14:07";
        QTest::newRow("folder, date") << "folder" << 3 << "05.03.2024 14:07";
    }
    void cells()
    {
        QFETCH(QString, name);
        QFETCH(int, column);
        QFETCH(QString, expected);
        const QString shown = cell(name, column);
        QCOMPARE(shown, expected);
        QVERIFY2(!shown.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))),
                 qPrintable(shown));
    }

    // The toolkit sizes these columns for English texts ("128.88 GB", "10/29/81 02:02PM"):
    // the Russian ones must not be cut ("19,…КиБ").
    void cellsShowWhole_data()
    {
        QTest::addColumn<int>("column");
        QTest::newRow("size") << 1;
        QTest::newRow("date") << 3;
    }
    void cellsShowWhole()
    {
        QFETCH(int, column);
        const int width = m_list->header()->sectionSize(column);
        QStyleOptionViewItem option;
        option.initFrom(m_list);
        for (const QString& name : shownNames()) {
            const QModelIndex index = m_list->model()->index(int(shownNames().indexOf(name)),
                                                             column, m_list->rootIndex());
            const int needed = m_list->itemDelegateForIndex(index)->sizeHint(option, index).width();
            QVERIFY2(needed <= width, qPrintable(QStringLiteral("%1: %2 needs %3 pixels, has %4")
                                                     .arg(name, index.data().toString())
                                                     .arg(needed)
                                                     .arg(width)));
        }
    }

    // The wider columns do not run out of the list: the dialog grows with them, so at its first
    // size the columns reach no further past the list's right edge than in the toolkit's own
    // dialog (where they need not reach past it at all).
    void columnsStayInView()
    {
        QFileDialog plain(&m_window);
        plain.setOption(QFileDialog::DontUseNativeDialog);
        plain.setViewMode(QFileDialog::Detail);
        plain.setDirectory(m_dir.path());
        const int plainOverflow = overflow(&plain);
        const int ownOverflow = overflow(m_dialog);
        QVERIFY2(ownOverflow <= std::max(0, plainOverflow),
                 qPrintable(QStringLiteral("%1 > %2").arg(ownOverflow).arg(plainOverflow)));
    }

    // A dialog keeps its columns' widths in the user's settings when it goes, and the next one,
    // of this run or the next, starts from them: the wider Russian columns, in a dialog that
    // has not grown yet. It grows as much as they need all the same.
    void columnsStayInViewInTheNextDialog()
    {
        // Shown once, then gone as a window's dialog goes when the program ends.
        QFileDialog* first = createOpenDialog(&m_window);
        first->setDirectory(m_dir.path());
        QVERIFY(overflow(first) <= 0);
        delete first;
        QFileDialog* next = createOpenDialog(&m_window);
        next->setDirectory(m_dir.path());
        const int past = overflow(next);
        delete next;
        QVERIFY2(past <= 0,
                 qPrintable(QStringLiteral("the columns reach %1 past the list").arg(past)));
    }

    // By bytes, folders first: by its text "19,53 КиБ" would come before "35 Б".
    void sizeColumnSortsByBytes_data()
    {
        QTest::addColumn<Qt::SortOrder>("order");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("ascending")
            << Qt::AscendingOrder << QStringList{"folder", "md5", "large.txt"};
        QTest::newRow("descending")
            << Qt::DescendingOrder << QStringList{"large.txt", "md5", "folder"};
    }
    void sizeColumnSortsByBytes()
    {
        QFETCH(Qt::SortOrder, order);
        QFETCH(QStringList, expected);
        // As a click on the column's header sorts it.
        m_list->header()->setSortIndicator(1, order);
        QTRY_COMPARE(shownNames(), expected);
        m_list->header()->setSortIndicator(0, Qt::AscendingOrder);
    }
};

int main(int argc, char* argv[])
{
    // The user's locale is English; the window program sets its own before the application.
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("LANG", "C.UTF-8");
    qputenv("LANGUAGE", "en");
    useRussianLocale();
    // The dialogs keep their columns' widths in the user's settings; these start from none.
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    installToolkitTranslation();
    TestRussianDialogs test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_russian_dialogs.moc"
