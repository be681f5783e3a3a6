// The browse dialogs' lists speak Russian to their last cell, as the windows do, whatever the
// user's locale: the sizes, the type names and the dates.

#include "app/toolkit_translation.h"
#include "test_support.h"
#include "ui/path_field.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace Vexlock;
using namespace TestSupport;

namespace {

const QLocale Russian(QLocale::Russian, QLocale::Russia);

bool readsRussian(const QString& text)
{
    return text.contains(QRegularExpression(QStringLiteral("[А-Яа-яЁё]")));
}

} // namespace

class TestRussianDialogs : public QObject
{
    Q_OBJECT

private:
    WorkDir m_dir{false};
    QWidget m_window;
    QFileSystemModel* m_model = nullptr;

    QString cell(const QString& name, int column) const
    {
        const QModelIndex index = m_model->index(m_dir.path(name));
        return m_model->data(index.siblingAtColumn(column)).toString();
    }

private slots:
    void initTestCase()
    {
        writeFile(m_dir.path("note.txt"), QByteArray(35, 'a'));
        writeFile(m_dir.path("large.txt"), QByteArray(20000, 'b'));
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));
        // The program's own dialog, showing the folder as a browse button would.
        QFileDialog* dialog = createOpenDialog(&m_window);
        m_model = dialog->findChild<QFileSystemModel*>();
        QVERIFY(m_model);
        QSignalSpy loaded(m_model, &QFileSystemModel::directoryLoaded);
        dialog->setDirectory(m_dir.path());
        QVERIFY(loaded.wait());
        // The details (sizes, dates) are gathered apart from the names.
        QTRY_VERIFY(!cell(QStringLiteral("large.txt"), 1).isEmpty());
    }

    void systemLocaleIsRussian()
    {
        QCOMPARE(QLocale::system().language(), QLocale::Russian);
        // Only the window program's: the user's locale variables said English.
        QCOMPARE(QLocale::system().decimalPoint(), QStringLiteral(","));
    }

    void sizes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::newRow("bytes") << "note.txt" << qint64(35);
        QTest::newRow("KiB") << "large.txt" << qint64(20000);
    }
    void sizes()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        const QString shown = cell(name, 1);
        QCOMPARE(shown, Russian.formattedDataSize(size));
        QVERIFY(shown != QLocale::c().formattedDataSize(size));
    }

    void typeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("text file") << "note.txt";
        QTest::newRow("folder") << "folder";
    }
    void typeNames()
    {
        QFETCH(QString, name);
        const QString shown = cell(name, 2);
        QVERIFY2(readsRussian(shown), qPrintable(shown));
    }

    void dates()
    {
        const QString shown = cell(QStringLiteral("note.txt"), 3);
        const QDateTime modified = QFileInfo(m_dir.path("note.txt")).lastModified();
        QCOMPARE(shown, Russian.toString(modified, QLocale::ShortFormat));
    }
};

int main(int argc, char* argv[])
{
    // The user's locale is English; the window program sets its own before the application.
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("LANG", "C.UTF-8");
    qputenv("LANGUAGE", "en");
    useRussianLocale();
    QApplication app(argc, argv);
    installToolkitTranslation();
    TestRussianDialogs test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_russian_dialogs.moc"
