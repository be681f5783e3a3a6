#include "app/main_menu_window.h"
#include "app/start_arguments.h"
#include "app/window_registry.h"
#include "archive/decrypt_archive_window.h"
#include "filecrypt/decrypt_file_window.h"
#include "filecrypt/encrypt_file_window.h"
#include "quoted_names.h"
#include "window_test_support.h"

#include <QApplication>
#include <QFile>
#include <QScopeGuard>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vexlock;
using namespace TestSupport;

namespace {

// What a person sees once the first window is up, and after passing its gate.
struct Seen
{
    QString window; // caption of the task window on the screen, or empty
    bool menuVisible = false;
    bool modal = false;
    bool atGate = false;
    QString firstPath; // after the gate
    bool firstPathShown = false;
};

QList<QWidget*> fileWindows()
{
    return {Form7, Form8, Form11};
}

// "$D" stands for the working folder.
QByteArray inFolder(QByteArray argument, const WorkDir& dir)
{
    return argument.replace("$D", QFile::encodeName(dir.path()));
}

} // namespace

class TestStartArguments : public QObject
{
    Q_OBJECT

private:
    // Starts as the program does with these arguments, looks at the first window (inside its
    // modal run, for a modal one), passes its gate and leaves it with "Назад".
    Seen startWith(const QByteArrayList& arguments, QStringList* problems)
    {
        const StartRequest request = readStartArguments(arguments);
        *problems = request.problems;
        createMainMenu();
        showFirstWindow(request.file);
        std::optional<Seen> seen;
        QMetaObject::invokeMethod(
            this,
            [&seen] {
                Seen s;
                s.menuVisible = Form1->isVisible();
                for (QWidget* window : fileWindows()) {
                    if (window && window->isVisible()) {
                        s.window = window->windowTitle();
                        s.modal = QApplication::activeModalWidget() == window;
                        s.atGate = shown(window, "Edit1") && !shown(window, "Edit2");
                        unlock(window);
                        s.firstPath = edit(window, "Edit2")->text();
                        s.firstPathShown = shown(window, "Edit2");
                        button(window, "Button2")->click();
                    }
                }
                seen = s;
            },
            Qt::QueuedConnection);
        if (!QTest::qWaitFor([&seen] { return seen.has_value(); }))
            qFatal("the first window never came up");
        return *seen;
    }

private slots:
    void cleanup() { destroyWindows(); }

    void opensTheFirstWindow_data()
    {
        QTest::addColumn<QByteArrayList>("arguments");
        QTest::addColumn<QString>("window"); // empty: the menu
        QTest::addColumn<QString>("firstPath");
        QTest::addColumn<QStringList>("problems");

        const QStringList none;
        QTest::newRow("no arguments") << QByteArrayList{} << ""
                                      << "" << none;
        QTest::newRow("encrypted file") << QByteArrayList{"$D/отчёт.vx"} << "Uncrypt file"
                                        << "$D/отчёт.vx" << none;
        QTest::newRow("archive") << QByteArrayList{"$D/фото.vxa"} << "Uncrypt archive"
                                 << "$D/фото.vxa" << none;
        QTest::newRow("any other file") << QByteArrayList{"$D/report.odt"} << "Crypt file"
                                        << "$D/report.odt" << none;
        QTest::newRow("ending in capitals") << QByteArrayList{"$D/REPORT.VX"} << "Uncrypt file"
                                            << "$D/REPORT.VX" << none;
        QTest::newRow("ending only like one") << QByteArrayList{"$D/notes.vxb"} << "Crypt file"
                                              << "$D/notes.vxb" << none;
        QTest::newRow("relative name") << QByteArrayList{"report.odt"} << "Crypt file"
                                       << "$D/report.odt" << none;
        QTest::newRow("relative name with dots")
            << QByteArrayList{"./folder.vx/..//report.odt"} << "Crypt file"
            << "$D/folder.vx/../report.odt" << none;
        // "link/.." is the link's target's parent: the name must still lead to the same file.
        QTest::newRow("through a link and up")
            << QByteArrayList{"link/../other.odt"} << "Crypt file"
            << "$D/link/../other.odt" << none;
        // The field holds the name as it is, control characters too.
        QTest::newRow("line end and escape in the name")
            << QByteArrayList{"$D/a\nb\x1b[2J.vx"} << "Uncrypt file"
            << "$D/a\nb\x1b[2J.vx" << none;
        QTest::newRow("device") << QByteArrayList{"/dev/null"} << "Crypt file"
                                << "/dev/null" << none;
        QTest::newRow("no such file")
            << QByteArrayList{"$D/missing.vx"} << ""
            << "" << QStringList{"vexlock: '$D/missing.vx' is not opened: no such file or folder"};
        QTest::newRow("folder") << QByteArrayList{"$D/folder.vx"} << ""
                                << ""
                                << QStringList{"vexlock: '$D/folder.vx' is not opened: it is "
                                               "a folder"};
        QTest::newRow("through a file") << QByteArrayList{"report.odt/x"} << ""
                                        << ""
                                        << QStringList{"vexlock: 'report.odt/x' is not "
                                                       "opened: not a folder"};
        // The file exists, but its name as text (with U+FFFD) names none.
        QTest::newRow("not UTF-8") << QByteArrayList{"\xff.vx"} << ""
                                   << ""
                                   << QStringList{"vexlock: $'\\xff.vx' is not opened: the name "
                                                  "is not valid UTF-8"};
        QTest::newRow("several files")
            << QByteArrayList{"$D/отчёт.vx", "report.odt", "missing"} << "Uncrypt file"
            << "$D/отчёт.vx"
            << QStringList{"vexlock: one file opens at a time; not opened: 'report.odt', "
                           "'missing'"};
        QTest::newRow("several, the first missing")
            << QByteArrayList{"missing", "report.odt"} << ""
            << ""
            << QStringList{"vexlock: 'missing' is not opened: no such file or folder",
                           "vexlock: one file opens at a time; not opened: 'report.odt'"};
        QTest::newRow("unknown option")
            << QByteArrayList{"-x", "фото.vxa"} << "Uncrypt archive"
            << "$D/фото.vxa"
            << QStringList{"vexlock: unknown option '-x' ignored (a file whose name begins "
                           "with '-' goes after '--')"};
        QTest::newRow("name after --") << QByteArrayList{"--", "-x"} << "Crypt file"
                                       << "$D/-x" << none;
        QTest::newRow("-- after --")
            << QByteArrayList{"--", "--", "-x"} << ""
            << ""
            << QStringList{"vexlock: '--' is not opened: no such file or folder",
                           "vexlock: one file opens at a time; not opened: '-x'"};
        QTest::newRow("dash alone")
            << QByteArrayList{"-"} << ""
            << "" << QStringList{"vexlock: '-' is not opened: no such file or folder"};
    }
    void opensTheFirstWindow()
    {
        QFETCH(QByteArrayList, arguments);
        QFETCH(QString, window);
        QFETCH(QString, firstPath);
        QFETCH(QStringList, problems);
        WorkDir dir;
        for (const char* name : {"отчёт.vx", "фото.vxa", "report.odt", "REPORT.VX", "notes.vxb",
                                 "-x", "a\nb\x1b[2J.vx"}) {
            QFile file(dir.path(QString::fromUtf8(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.vx")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("elsewhere/inside")));
        QVERIFY(QFile::link(dir.path(QStringLiteral("elsewhere/inside")), dir.path("link")));
        QFile other(dir.path(QStringLiteral("elsewhere/other.odt")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        const int fd = ::open("\xff.vx", O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        // The temporary folder cannot remove a name that does not read as UTF-8.
        const auto removeUnreadableName = qScopeGuard([] { ::unlink("\xff.vx"); });

        for (QByteArray& argument : arguments)
            argument = inFolder(argument, dir);
        firstPath.replace(QStringLiteral("$D"), dir.path());
        for (QString& problem : problems)
            problem.replace(QStringLiteral("$D"), dir.path());

        QStringList reported;
        const Seen seen = startWith(arguments, &reported);
        QCOMPARE(reported, problems);
        QCOMPARE(seen.window, window);
        if (window.isEmpty()) {
            QVERIFY(seen.menuVisible);
            return;
        }
        QVERIFY(!seen.menuVisible);
        QCOMPARE(seen.modal, window == QStringLiteral("Uncrypt archive"));
        QVERIFY(seen.atGate);
        QCOMPARE(seen.firstPath, firstPath);
        QVERIFY(seen.firstPathShown);
        // "Назад" brings the menu, which was not shown before.
        QVERIFY(Form1->isVisible());
        for (QWidget* w : fileWindows())
            QVERIFY(!w->isVisible());
    }

    // Without the password the window stays at its gate and the name stays out of sight.
    void theGateStaysForAWrongPassword()
    {
        WorkDir dir;
        QFile file(dir.path(QStringLiteral("a.vx")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        createMainMenu();
        showFirstWindow(readStartArguments({"a.vx"}).file);
        QTRY_VERIFY(Form8 && Form8->isVisible());
        unlock(Form8, QStringLiteral("not the password"));
        QVERIFY(shown(Form8, "Edit1"));
        QVERIFY(!shown(Form8, "Edit2"));
        unlock(Form8);
        QCOMPARE(edit(Form8, "Edit2")->text(), dir.path(QStringLiteral("a.vx")));
    }

    // A relative name is made absolute against the current folder; where that folder's name
    // cannot carry it, the file is not opened rather than another name filled in.
    void refusesANameTheCurrentFolderCannotCarry_data()
    {
        QTest::addColumn<QByteArrayList>("folders"); // made and entered in turn
        QTest::newRow("folder name not UTF-8") << QByteArrayList{"\xff"};
        QByteArrayList deep; // deeper than PATH_MAX: its name cannot be read
        for (int i = 0; i < 20; ++i)
            deep << QByteArray(250, 'd');
        QTest::newRow("folder deeper than PATH_MAX") << deep;
    }
    void refusesANameTheCurrentFolderCannotCarry()
    {
        QFETCH(QByteArrayList, folders);
        WorkDir dir;
        qsizetype entered = 0;
        // Left from inside, a level at a time: the whole name is too long to remove by.
        const auto leave = qScopeGuard([&] {
            ::unlink("report.odt");
            while (entered > 0) {
                if (::chdir("..") != 0)
                    break;
                ::rmdir(folders[--entered].constData());
            }
        });
        for (const QByteArray& folder : std::as_const(folders)) {
            QVERIFY(::mkdir(folder.constData(), 0755) == 0);
            QVERIFY(::chdir(folder.constData()) == 0);
            ++entered;
        }
        const int fd = ::open("report.odt", O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);

        QStringList reported;
        const Seen seen = startWith({"report.odt"}, &reported);
        QCOMPARE(reported, QStringList{"vexlock: 'report.odt' is not opened: its absolute name "
                                       "does not lead to it"});
        QCOMPARE(seen.window, QString());
        QVERIFY(seen.menuVisible);
    }

    // The toolkit sees the arguments before the first "--" only; it takes its own options
    // from them, and what it leaves is read with the rest.
    void theToolkitSeesNothingAfterTheSeparator_data()
    {
        QTest::addColumn<QByteArrayList>("argv");
        QTest::addColumn<QByteArrayList>("toolkit");
        QTest::addColumn<QByteArrayList>("remaining");
        QTest::newRow("no separator")
            << QByteArrayList{"vexlock", "-reverse", "a.vx"}
            << QByteArrayList{"vexlock", "-reverse", "a.vx"} << QByteArrayList{"-reverse", "a.vx"};
        QTest::newRow("separator")
            << QByteArrayList{"vexlock", "-style", "Fusion", "--", "-reverse", "--"}
            << QByteArrayList{"vexlock", "-style", "Fusion"}
            << QByteArrayList{"-style", "Fusion", "--", "-reverse", "--"};
        QTest::newRow("program name only")
            << QByteArrayList{"vexlock"} << QByteArrayList{"vexlock"} << QByteArrayList{};
    }
    void theToolkitSeesNothingAfterTheSeparator()
    {
        QFETCH(QByteArrayList, argv);
        QFETCH(QByteArrayList, toolkit);
        QFETCH(QByteArrayList, remaining);
        std::vector<char*> pointers;
        for (QByteArray& argument : argv)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        CommandLine commandLine(int(argv.size()), pointers.data());
        QByteArrayList seen;
        for (int i = 0; i < commandLine.toolkitArgc(); ++i)
            seen << QByteArray(commandLine.toolkitArgv()[i]);
        QCOMPARE(seen, toolkit);
        QCOMPARE(commandLine.toolkitArgv()[commandLine.toolkitArgc()], nullptr);
        QCOMPARE(commandLine.remaining(), remaining);
    }

    // As the command line quotes it, from the one table for both: on standard error a name
    // pastes back into a shell, and nothing in it works the terminal.
    void namesQuotedAsTheCommandLineQuotesThem_data() { addQuotedNameRows(); }
    void namesQuotedAsTheCommandLineQuotesThem()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, quoted);
        WorkDir dir;
        const QByteArray missing = QFile::encodeName(dir.path("missing"));
        const StartRequest request = readStartArguments({"--", missing, name, "-x"});
        QCOMPARE(request.problems,
                 QStringList({QStringLiteral("vexlock: '%1' is not opened: no such file or folder")
                                  .arg(dir.path("missing")),
                              QStringLiteral("vexlock: one file opens at a time; not opened: %1, "
                                             "'-x'")
                                  .arg(quoted)}));
    }

    // The option the toolkit does not know, quoted the same way.
    void unknownOptionQuoted()
    {
        const StartRequest request = readStartArguments({"-[2J"});
        QCOMPARE(request.problems,
                 QStringList{QStringLiteral("vexlock: unknown option $'-\\e[2J' ignored (a file "
                                            "whose name begins with '-' goes after '--')")});
    }
};

QTEST_MAIN(TestStartArguments)
#include "test_start_arguments.moc"
