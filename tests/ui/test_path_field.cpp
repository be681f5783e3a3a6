#include "ui/error_report.h"
#include "ui/path_field.h"
#include "window_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

using namespace Vexlock;
using TestSupport::dropOn;

class TestPathField : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> m_window;
    QLineEdit* m_field = nullptr;
    QFileDialog* m_dialog = nullptr;

    // Runs answer inside the dialog's own modal run, as a user would act there.
    void browseAnswering(const std::function<void(QFileDialog*)>& answer)
    {
        bool ran = false;
        QTimer::singleShot(0, m_dialog, [&] {
            ran = true;
            QVERIFY(m_dialog->isVisible());
            answer(m_dialog);
        });
        browse(m_dialog, m_field);
        QVERIFY(ran);
        QVERIFY(!m_dialog->isVisible());
    }

    // Creates the file whose name, inside folder, is the given bytes (a folder on the way
    // too), as another program may; returns the full name's bytes.
    static QByteArray createByName(const QTemporaryDir& folder, const QByteArray& name)
    {
        const QByteArray full = QFile::encodeName(folder.path()) + '/' + name;
        const qsizetype slash = full.lastIndexOf('/');
        ::mkdir(full.left(slash).constData(), 0700);
        const int fd = ::open(full.constData(), O_CREAT | O_WRONLY, 0600);
        if (fd < 0)
            qFatal("cannot create %s", full.constData());
        ::close(fd);
        return full;
    }
    // Removes what createByName made: QTemporaryDir removes by text, which misses a name that
    // is not UTF-8 and leaves its folder behind.
    static void removeByName(const QTemporaryDir& folder, const QByteArray& full)
    {
        const QByteArray top = QFile::encodeName(folder.path());
        ::unlink(full.constData());
        for (QByteArray dir = full.left(full.lastIndexOf('/')); dir.size() > top.size();
             dir.truncate(dir.lastIndexOf('/')))
            ::rmdir(dir.constData());
    }

    QStringList m_reports;

private slots:
    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_field = new QLineEdit(QStringLiteral("old text"), m_window.get());
        m_dialog = createOpenDialog(m_window.get());
        m_window->show();
        m_reports.clear();
        ErrorReport::setHandlerForTesting([this](const QString& message) { m_reports << message; });
    }
    void cleanup()
    {
        ErrorReport::setHandlerForTesting({});
        m_window.reset();
    }

    void dialogIsPlain()
    {
        QCOMPARE(m_dialog->parent(), m_window.get());
        QVERIFY(m_dialog->testOption(QFileDialog::DontUseNativeDialog));
        QVERIFY(m_dialog->testOption(QFileDialog::DontConfirmOverwrite));
        QCOMPARE(m_dialog->fileMode(), QFileDialog::AnyFile);
        QCOMPARE(m_dialog->viewMode(), QFileDialog::Detail);
        QCOMPARE(m_dialog->acceptMode(), QFileDialog::AcceptOpen);
        QVERIFY(m_dialog->isSizeGripEnabled());
        QVERIFY(m_dialog->defaultSuffix().isEmpty());
        QVERIFY(m_dialog->nameFilters().isEmpty() ||
                m_dialog->nameFilters() == QStringList{QFileDialog::tr("All Files (*)")});
        QVERIFY(!m_dialog->isVisible());
    }

    void testAnswerFillsOrKeepsTheField_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("confirm") << true << "/tmp/папка/файл 1.bin"
                                 << "/tmp/папка/файл 1.bin";
        QTest::newRow("cancel") << false << ""
                                << "old text";
    }
    void testAnswerFillsOrKeepsTheField()
    {
        QFETCH(bool, confirm);
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        setNextBrowseAnswerForTesting(confirm ? std::optional(answer) : std::nullopt);
        browse(m_dialog, m_field);
        QCOMPARE(m_field->text(), expected);
        QVERIFY(!m_dialog->isVisible());
    }

    void dialogNamesANewFileAndRemembersIt()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString chosen = dir.filePath(QStringLiteral("ещё нет.enc"));
        browseAnswering([&](QFileDialog* dialog) {
            // The user types a name that does not exist yet and presses Enter.
            dialog->setDirectory(dir.path());
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(QStringLiteral("ещё нет.enc"));
            QTest::keyClick(name, Qt::Key_Return);
        });
        QCOMPARE(m_field->text(), chosen);
        QVERIFY(!QFileInfo::exists(chosen)); // browsing opens nothing

        // Next time the dialog starts at that name; a cancel keeps the field as it is.
        m_field->setText(QStringLiteral("typed meanwhile"));
        QStringList offered;
        browseAnswering([&](QFileDialog* dialog) {
            offered = dialog->selectedFiles();
            dialog->reject();
        });
        QCOMPARE(offered.value(0), chosen);
        QCOMPARE(m_field->text(), QStringLiteral("typed meanwhile"));
    }

    void dialogConfirmsAnExistingFileWithoutAsking()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString existing = dir.filePath(QStringLiteral("есть.bin"));
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        browseAnswering([&](QFileDialog* dialog) {
            dialog->setDirectory(dir.path());
            dialog->selectFile(existing);
            static_cast<QDialog*>(dialog)->accept();
        });
        QCOMPARE(m_field->text(), existing);
    }

    // A file URL's host, when it names this machine, is no part of the file's name.
    void droppedFileReplacesTheText_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("withText"); // file managers add the URL as plain text too
        QTest::newRow("latin") << "/home/user/file.bin" << QString() << false;
        QTest::newRow("cyrillic with spaces")
            << "/home/пользователь/мой файл.txt" << QString() << true;
        QTest::newRow("localhost") << "/home/u/x.txt"
                                   << "localhost" << false;
        QTest::newRow("localhost in capitals") << "/home/u/x.txt"
                                               << "LocalHost" << true;
        QTest::newRow("this machine's name")
            << "/home/u/мой файл.txt" << QSysInfo::machineHostName() << false;
        QTest::newRow("this machine's name in capitals")
            << "/home/u/x.txt" << QSysInfo::machineHostName().toUpper() << true;
    }
    void droppedFileReplacesTheText()
    {
        QFETCH(QString, path);
        QFETCH(QString, host);
        QFETCH(bool, withText);
        QVERIFY(!QSysInfo::machineHostName().isEmpty());
        acceptFileDrops(m_field);
        QUrl url = QUrl::fromLocalFile(path);
        url.setHost(host);
        QMimeData data;
        data.setUrls({url, QUrl::fromLocalFile(QStringLiteral("/second"))});
        if (withText)
            data.setText(url.toString());
        QVERIFY(dropOn(m_field, &data));
        QCOMPARE(m_field->text(), path);
    }

    // A file URL that names no file of this machine by a whole absolute path: no path is taken
    // for it, and without a text the drop is refused, as a remote URL's is. Each would have put
    // the name of another file in the field (the comments name it).
    void notThisMachinesFileIsRefused_data()
    {
        QTest::addColumn<QByteArray>("uriList");
        QTest::newRow("another host") << QByteArray("file://server/share/x.txt"); // //server/...
        QTest::newRow("an IP address") << QByteArray("file://192.168.1.5/x.txt"); // //192...
        QTest::newRow("loopback address") << QByteArray("file://[::1]/x.txt");    // //::1/x.txt
        // Names this machine is not known by for sure: the absolute form of a name is another.
        QTest::newRow("localhost with a trailing dot") << QByteArray("file://localhost./x.txt");
        QTest::newRow("this machine's name with a trailing dot")
            << "file://" + QSysInfo::machineHostName().toUtf8() + "./x.txt";
        QTest::newRow("localhost with a port") << QByteArray("file://localhost:2049/x.txt");
        QTest::newRow("a user at localhost") << QByteArray("file://u@localhost/x.txt");
        // The parser drops a host it cannot read, and would leave the path alone: /x.txt.
        QTest::newRow("host not UTF-8") << QByteArray("file://%ff/x.txt");
        QTest::newRow("host with a space") << QByteArray("file://my server/x.txt");
        QTest::newRow("host with an encoded slash") << QByteArray("file://localhost%2Fetc/x.txt");
        // The form of another host's share: //server/share/x.txt, read here as /server/...
        QTest::newRow("four slashes") << QByteArray("file:////server/share/x.txt");
        QTest::newRow("localhost and two slashes") << QByteArray("file://localhost//server/x.txt");
        // A relative name, looked up from wherever the program was started: home/u/x.txt.
        QTest::newRow("relative path") << QByteArray("file:home/u/x.txt");
        // A name's unencoded '#' or '?' cuts it: /tmp/a, not /tmp/a#b.
        QTest::newRow("fragment") << QByteArray("file:///tmp/a#b");
        QTest::newRow("query") << QByteArray("file:///tmp/a?b");
        // No name holds a '/' or a NUL byte: /tmp/a/b, and /tmp/a cut at the NUL.
        QTest::newRow("encoded slash") << QByteArray("file:///tmp/a%2Fb");
        QTest::newRow("encoded NUL") << QByteArray("file:///tmp/a%00b");
        // The first file dragged is the one taken, or none.
        QTest::newRow("another host's file, then a local one")
            << QByteArray("file://server/x.txt\r\nfile:///tmp/x.txt");
    }
    void notThisMachinesFileIsRefused()
    {
        QFETCH(QByteArray, uriList);
        acceptFileDrops(m_field);
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), uriList + "\r\n");
        QVERIFY(data.hasUrls());
        QVERIFY(!dropOn(m_field, &data));
        QCOMPARE(m_field->text(), QStringLiteral("old text"));
        QVERIFY(m_reports.isEmpty());
    }

    // While the field holds no path (the condition is false), a file is refused outright:
    // neither its name nor its URL as text gets in.
    void fileRefusedWhileTheFieldHoldsNoPath()
    {
        bool holdsPath = false;
        acceptFileDrops(m_field, [&holdsPath] { return holdsPath; });
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QStringLiteral("/home/user/file.bin"))});
        data.setText(QStringLiteral("file:///home/user/file.bin"));
        QVERIFY(!dropOn(m_field, &data));
        QCOMPARE(m_field->text(), QStringLiteral("old text"));
        holdsPath = true;
        QVERIFY(dropOn(m_field, &data));
        QCOMPARE(m_field->text(), QStringLiteral("/home/user/file.bin"));
    }

    // A name whose bytes are not UTF-8 cannot be held as text: U+FFFD takes their place, and
    // that text names another file. Such a name is refused with a message and the field
    // keeps its text; every name that survives as text is taken.
    void dropKeepsOnlyNamesThatSurviveAsText_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("decodedBySender"); // the dragging program made it text first
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<bool>("refused");
        QTest::newRow("not UTF-8, as file managers send it")
            << QByteArray("r\xff\xfe.bin") << false << QByteArray() << true;
        QTest::newRow("not UTF-8, made text by the sender")
            << QByteArray("r\xff.bin") << true << QByteArray() << true;
        QTest::newRow("folder not UTF-8")
            << QByteArray("caf\xe9/file") << false << QByteArray() << true;
        QTest::newRow("not UTF-8, from localhost")
            << QByteArray("r\xff\xfe.bin") << false << QByteArray("localhost") << true;
        QTest::newRow("U+FFFD is the real name")
            << QByteArray("r\xef\xbf\xbd.bin") << false << QByteArray() << false;
        QTest::newRow("U+FFFD is the real name, from localhost")
            << QByteArray("r\xef\xbf\xbd.bin") << false << QByteArray("localhost") << false;
        QTest::newRow("cyrillic") << QByteArray("мой файл.bin") << false << QByteArray() << false;
    }
    void dropKeepsOnlyNamesThatSurviveAsText()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, decodedBySender);
        QFETCH(QByteArray, host);
        QFETCH(bool, refused);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QByteArray full = createByName(folder, name);
        const auto removed = qScopeGuard([&] { removeByName(folder, full); });
        acceptFileDrops(m_field);
        QMimeData data;
        if (decodedBySender)
            data.setUrls({QUrl::fromLocalFile(QFile::decodeName(full))});
        else
            data.setData(QStringLiteral("text/uri-list"),
                         "file://" + host + full.toPercentEncoding("/") + "\r\n");

        QVERIFY(dropOn(m_field, &data));
        QCoreApplication::processEvents(); // the message follows the drop
        if (refused) {
            QCOMPARE(m_field->text(), QStringLiteral("old text"));
            QCOMPARE(m_reports.size(), 1);
            QVERIFY2(m_reports.first().contains(QFile::decodeName(full)), qPrintable(m_reports[0]));
        } else {
            QCOMPARE(QFile::encodeName(m_field->text()), full);
            QVERIFY(m_reports.isEmpty());
        }
    }

    void browsedNameThatIsNotUtf8IsRefused_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("refused");
        QTest::newRow("not UTF-8") << QByteArray("r\xff.bin") << true;
        QTest::newRow("U+FFFD is the real name") << QByteArray("r\xef\xbf\xbd.bin") << false;
    }
    void browsedNameThatIsNotUtf8IsRefused()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, refused);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QByteArray full = createByName(folder, name);
        const auto removed = qScopeGuard([&] { removeByName(folder, full); });
        const QString chosen = QFile::decodeName(full);

        setNextBrowseAnswerForTesting(chosen);
        browse(m_dialog, m_field);
        QCOMPARE(m_field->text(), refused ? QStringLiteral("old text") : chosen);
        QCOMPARE(m_reports.size(), refused ? 1 : 0);
    }

    // What is not a file of this machine stays the line edit's: it inserts the text where it
    // was dropped, even a text that reads as a file URL.
    void otherDropsInsertText_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain text") << QString() << "XYZ";
        QTest::newRow("a file URL as plain text") << QString() << "file://localhost/home/u/x.txt";
        QTest::newRow("remote URL with text") << "https://example.org/a"
                                              << "XYZ";
        QTest::newRow("another host's file with text") << "file://server/share/x.txt"
                                                       << "file://server/share/x.txt";
    }
    void otherDropsInsertText()
    {
        QFETCH(QString, url);
        QFETCH(QString, text);
        acceptFileDrops(m_field);
        QMimeData data;
        if (!url.isEmpty())
            data.setUrls({QUrl(url)});
        data.setText(text);
        QVERIFY(dropOn(m_field, &data));
        QCOMPARE(m_field->text().size(), QStringLiteral("old text").size() + text.size());
        QVERIFY(m_field->text().contains(text));
        QCOMPARE(QString(m_field->text()).remove(text), QStringLiteral("old text"));
    }
};

QTEST_MAIN(TestPathField)
#include "test_path_field.moc"
