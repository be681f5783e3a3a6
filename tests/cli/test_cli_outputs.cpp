// What vexlock-cli leaves behind: an existing output is replaced only with --force, and only
// once the whole command succeeded; a failed or stopped command leaves every file that existed
// byte for byte as it was and no file of its own. The key never meets the data.
#include "cli_test_support.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vexlock;
using namespace TestSupport;

namespace {

const QByteArray Key = "123456";

enum class Output
{
    Destination,
    KeyFile,
    Archive,
    MemberFiles,
};

enum class Situation
{
    ExistsWithoutForce,
    ReplacedWithForce,
    FailsBeforeWriting,
    FailsMidway, // the file-size limit
    Stopped,     // Ctrl-C while the source still comes
};

} // namespace

Q_DECLARE_METATYPE(Output)
Q_DECLARE_METATYPE(Situation)

class TestCliOutputs : public QObject
{
    Q_OBJECT

private:
    // The folder every row starts from: an existing file for each output, and what the
    // commands read.
    static void prepare(const CliDir& dir)
    {
        writeFile(dir.path("plain"), randomBytes(3'000'000, 1));
        writeFile(dir.path("small"), "small");
        writeFile(dir.path("old.vx"), "the previous encrypted file");
        writeFile(dir.path("old.key"), "999999\n");
        writeFile(dir.path("old.vxa"), archiveOf({"a", "b", "c"}, "999999"));
        writeFile(dir.path("arc.vxa"), archiveOf({randomBytes(3'000'000, 2), "second"}, Key));
        writeFile(dir.path("arc.key"), Key + "\n");
        QDir().mkpath(dir.path("out"));
        writeFile(dir.path("out/1"), "old member 1");
        writeFile(dir.path("out/2"), "old member 2");
        ::mkfifo(QFile::encodeName(dir.path("pipe")).constData(), 0600);
    }

    static QStringList command(Output output, Situation situation)
    {
        const bool before = situation == Situation::FailsBeforeWriting;
        const bool stopped = situation == Situation::Stopped;
        const QString source = before ? "missing" : stopped ? "-" : "plain";
        switch (output) {
        case Output::Destination:
            return {"encrypt", source, "old.vx", "--key-out", "new.key"};
        case Output::KeyFile:
            return {"encrypt", source, "new.vx", "--key-out", "old.key"};
        case Output::Archive:
            return {"pack", "old.vxa", "small", stopped ? "pipe" : source, "--key-out", "new.key"};
        case Output::MemberFiles:
            return {"unpack",       before ? "missing.vxa" : "arc.vxa",
                    "--key-file",   stopped ? "pipe" : "arc.key",
                    "--output-dir", "out"};
        }
        return {};
    }

    // How a message names the output that failed midway (under the Russian locale).
    static QByteArray shownOutput(Output output)
    {
        switch (output) {
        case Output::Destination:
            return "'old.vx'";
        case Output::KeyFile:
            return "'new.vx'"; // the key is written; the encrypted bytes meet the limit
        case Output::Archive:
            return "'old.vxa'";
        case Output::MemberFiles:
            return "файл № 1 в папке 'out'";
        }
        return {};
    }

    // The names a successful row replaces, and what each must hold then.
    static void checkReplaced(const CliDir& dir, Output output, const CliResult& result)
    {
        switch (output) {
        case Output::Destination: {
            const QByteArray key = readFile(dir.path("new.key")).chopped(1);
            QCOMPARE(readFile(dir.path("old.vx")),
                     transformed(readFile(dir.path("plain")), key, Direction::Encode));
            break;
        }
        case Output::KeyFile: {
            const QByteArray key = readFile(dir.path("old.key")).chopped(1);
            QVERIFY(isDigitKey(key, 6));
            QCOMPARE(readFile(dir.path("new.vx")),
                     transformed(readFile(dir.path("plain")), key, Direction::Encode));
            // A key is private, whatever the file it replaced allowed.
            QCOMPARE(
                QFileInfo(dir.path("old.key")).permissions() &
                    (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                QFile::Permissions());
            break;
        }
        case Output::Archive: {
            const QByteArray key = readFile(dir.path("new.key")).chopped(1);
            QCOMPARE(readFile(dir.path("old.vxa")),
                     archiveOf({"small", readFile(dir.path("plain"))}, key));
            break;
        }
        case Output::MemberFiles:
            QCOMPARE(readFile(dir.path("out/1")), randomBytes(3'000'000, 2));
            QCOMPARE(readFile(dir.path("out/2")), QByteArray("second"));
            break;
        }
        QVERIFY(result.err.isEmpty());
    }

private slots:
    void everyFileThatExistedStays_data()
    {
        QTest::addColumn<Output>("output");
        QTest::addColumn<Situation>("situation");
        const std::pair<Output, const char*> outputs[] = {
            {Output::Destination, "destination"},
            {Output::KeyFile, "key file"},
            {Output::Archive, "archive"},
            {Output::MemberFiles, "member files"},
        };
        const std::pair<Situation, const char*> situations[] = {
            {Situation::ExistsWithoutForce, "exists, no --force"},
            {Situation::ReplacedWithForce, "--force"},
            {Situation::FailsBeforeWriting, "fails before writing"},
            {Situation::FailsMidway, "size limit midway"},
            {Situation::Stopped, "Ctrl-C"},
        };
        for (const auto& [output, outputName] : outputs)
            for (const auto& [situation, situationName] : situations)
                QTest::addRow("%s, %s", outputName, situationName) << output << situation;
    }
    void everyFileThatExistedStays()
    {
        QFETCH(Output, output);
        QFETCH(Situation, situation);
        CliDir dir;
        prepare(dir);
        const QMap<QString, QByteArray> before = snapshot(dir);
        QStringList args = command(output, situation) + QStringList{"--password-file", "pw"};
        if (situation != Situation::ExistsWithoutForce)
            args << "--force";

        CliResult result;
        int expected = 1;
        if (situation == Situation::FailsMidway) {
            QStringList quoted;
            for (const QString& arg : args)
                quoted << '\'' + arg + '\'';
            // 1 MiB, a third of the big file.
            result = runShell(dir, "ulimit -f 2048; exec \"$0\" " + quoted.join(' '));
        } else if (situation == Situation::Stopped) {
            expected = 130;
            QProcess process;
            dir.prepare(process, args);
            // The pipe's writer, or standard input, stays open: the command waits for more.
            QProcess writer;
            if (args.contains("pipe")) {
                writer.setProgram("sh");
                writer.setArguments({"-c", "exec 3>pipe; exec sleep infinity"});
                writer.setWorkingDirectory(dir.path());
                writer.start();
                QVERIFY(writer.waitForStarted());
            }
            process.start();
            QVERIFY(process.waitForStarted());
            if (!args.contains("pipe"))
                process.write(randomBytes(1'000'000, 3));
            // Under way: its own new files have appeared, or it holds the pipe that no one
            // writes, and it waits for more.
            const auto underWay = [&] {
                if (args.contains("pipe"))
                    return holds(process.processId(), dir.path("pipe"));
                for (const QString& name : QDir(dir.path()).entryList(QDir::Hidden | QDir::Files))
                    if (name.startsWith(".vexlock-") &&
                        QFileInfo(dir.path(name)).size() == 1'000'000)
                        return true;
                return false;
            };
            QTRY_VERIFY_WITH_TIMEOUT(underWay(), 60'000);
            ::kill(pid_t(process.processId()), SIGINT);
            result = CliDir::finish(process);
            writer.kill();
            writer.waitForFinished();
        } else {
            if (situation == Situation::ReplacedWithForce)
                expected = 0;
            result = dir.run(args);
        }

        CLI_EXPECT(result, expected);
        if (situation == Situation::ReplacedWithForce) {
            checkReplaced(dir, output, result);
            return;
        }
        if (situation == Situation::ExistsWithoutForce)
            QVERIFY2(result.err.contains("--force"), result.err.constData());
        // The new file beside the name is the program's own: a failure names the output.
        QVERIFY2(!result.err.contains(".vexlock-"), result.err.constData());
        if (situation == Situation::FailsMidway)
            QVERIFY2(result.err.contains(shownOutput(output)), result.err.constData());
        // Every file as it was, and nothing of the command's own left behind.
        const QMap<QString, QByteArray> after = snapshot(dir);
        QCOMPARE(after.keys(), before.keys());
        for (const QString& name : before.keys())
            QVERIFY2(after[name] == before[name], qPrintable(name));
    }

    // A rename replaces a link itself: nothing is written or created outside the folder.
    void linksInTheOutputFolder()
    {
        CliDir dir;
        writeFile(dir.path("arc.vxa"), archiveOf({"one", "two", "three"}, Key));
        writeFile(dir.path("arc.key"), Key + "\n");
        writeFile(dir.path("outside.txt"), "outside");
        QDir().mkpath(dir.path("out"));
        QVERIFY(QFile::link("../outside.txt", dir.path("out/1")));
        QVERIFY(QFile::link("../ghost", dir.path("out/2")));
        writeFile(dir.path("out/3"), "hard linked");
        QVERIFY(::link(QFile::encodeName(dir.path("out/3")).constData(),
                       QFile::encodeName(dir.path("hard")).constData()) == 0);

        CLI_EXPECT(dir.runUnlocked({"unpack", "arc.vxa", "--key-file", "arc.key", "--output-dir",
                                    "out", "--force"}),
                   0);
        QCOMPARE(readFile(dir.path("outside.txt")), QByteArray("outside"));
        QVERIFY(!QFileInfo::exists(dir.path("ghost")));
        QCOMPARE(readFile(dir.path("hard")), QByteArray("hard linked"));
        const QList<QByteArray> members = {"one", "two", "three"};
        for (int m = 1; m <= 3; ++m) {
            QVERIFY(!QFileInfo(dir.path("out/" + QString::number(m))).isSymLink());
            QCOMPARE(readFile(dir.path("out/" + QString::number(m))), members[m - 1]);
        }
    }

    // Two member names of one file: each member gets its own file, none is lost.
    void hardLinkedMemberFiles()
    {
        CliDir dir;
        writeFile(dir.path("arc.vxa"), archiveOf({"first", "second"}, Key));
        writeFile(dir.path("arc.key"), Key + "\n");
        QDir().mkpath(dir.path("out"));
        writeFile(dir.path("out/1"), "shared");
        QVERIFY(::link(QFile::encodeName(dir.path("out/1")).constData(),
                       QFile::encodeName(dir.path("out/2")).constData()) == 0);
        CLI_EXPECT(dir.runUnlocked(
                       {"unpack", "arc.vxa", "--key-file", "arc.key", "--output-dir", "out", "-f"}),
                   0);
        QCOMPARE(readFile(dir.path("out/1")), QByteArray("first"));
        QCOMPARE(readFile(dir.path("out/2")), QByteArray("second"));
    }

    void replacedFileKeepsItsModeAndOwner_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("oldMode"); // -1: no file there before
        QTest::addColumn<bool>("oldOwnedByNobody");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("ownedByNobody");
        QTest::addColumn<bool>("sharedFolder"); // sticky and writable by all, as /tmp
        const QString decrypt = "decrypt secret.vx notes.txt --key-file k -f";
        const QString encrypt = "encrypt notes.txt.src out.vx --key-out key -f";
        QTest::newRow("private plaintext")
            << decrypt << "notes.txt" << 0600 << false << 0600 << false << false;
        QTest::newRow("another user's file, replaced by root")
            << decrypt << "notes.txt" << 0640 << true << 0640 << true << false;
        QTest::newRow("new file, by the umask")
            << decrypt << "notes.txt" << -1 << false << 0640 << false << false;
        QTest::newRow("key file, owner only whatever it replaced")
            << encrypt << "key" << 0644 << true << 0600 << true << false;
        QTest::newRow("member file") << "unpack arc.vxa --key-file k --output-dir out -f"
                                     << "out/1" << 0600 << true << 0600 << true << false;
        // Anyone may have planted the name there: the new bytes must not go to them.
        QTest::newRow("another user's file in a shared folder")
            << decrypt << "notes.txt" << 0666 << true << 0640 << false << true;
        QTest::newRow("another user's key in a shared folder")
            << encrypt << "key" << 0666 << true << 0600 << false << true;
        QTest::newRow("own file in a shared folder")
            << decrypt << "notes.txt" << 0600 << false << 0600 << false << true;
    }
    // The new version of a file has the old one's permission bits, owner and group: a private
    // file never becomes readable by everyone, and a user's file stays theirs when root writes it.
    void replacedFileKeepsItsModeAndOwner()
    {
        QFETCH(QString, command);
        QFETCH(QString, output);
        QFETCH(int, oldMode);
        QFETCH(bool, oldOwnedByNobody);
        QFETCH(int, mode);
        QFETCH(bool, ownedByNobody);
        QFETCH(bool, sharedFolder);
        if (::geteuid() != 0 && (oldOwnedByNobody || ownedByNobody))
            QSKIP("giving a file to another user needs root");
        CliDir dir;
        writeFile(dir.path("notes.txt.src"), "notes");
        writeFile(dir.path("secret.vx"), transformed("secret notes", Key, Direction::Encode));
        writeFile(dir.path("k"), Key + "\n");
        writeFile(dir.path("arc.vxa"), archiveOf({"member"}, Key));
        QDir().mkpath(dir.path("out"));
        const QByteArray name = QFile::encodeName(dir.path(output));
        const passwd* nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        if (oldMode >= 0) {
            writeFile(dir.path(output), "old");
            QCOMPARE(::chmod(name.constData(), mode_t(oldMode)), 0);
            if (oldOwnedByNobody)
                QCOMPARE(::chown(name.constData(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        if (sharedFolder)
            QCOMPARE(
                ::chmod(QFile::encodeName(QFileInfo(dir.path(output)).path()).constData(), 01777),
                0);
        CLI_EXPECT(runShell(dir, "umask 027; exec \"$0\" " + command + " --password-file pw"), 0);
        struct stat st;
        QCOMPARE(::lstat(name.constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(int(st.st_mode & 07777), mode);
        QCOMPARE(st.st_uid, ownedByNobody ? nobody->pw_uid : ::geteuid());
        QCOMPARE(readFile(dir.path(output)) == "old", false);
    }

    void nameThatAppearsMeanwhileStays_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("appears");
        QTest::addColumn<QString>("other"); // the run's other output, which must go too
        QTest::newRow("destination")
            << QStringList{"encrypt", "-", "out.vx", "--key-out", "new.key"} << "out.vx"
            << "new.key";
        QTest::newRow("key file") << QStringList{"encrypt", "-", "new.vx", "--key-out", "k"} << "k"
                                  << "new.vx";
        QTest::newRow("member file")
            << QStringList{"unpack", "-", "--key-file", "arc.key", "--output-dir", "out"} << "out/2"
            << "out/1";
    }
    // Two runs that write one name, neither with --force: the one that comes second to put its
    // files in place fails, names the file and leaves the other run's file as it is.
    void nameThatAppearsMeanwhileStays()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, appears);
        QFETCH(QString, other);
        CliDir dir;
        writeFile(dir.path("arc.key"), Key + "\n");
        QDir().mkpath(dir.path("out"));
        const QString folder = QFileInfo(dir.path(appears)).path();
        QProcess process;
        dir.prepare(process, args + QStringList{"--password-file", "pw"});
        process.start();
        QVERIFY(process.waitForStarted());
        process.write(args[0] == "unpack" ? archiveOf({"one", "two"}, Key) : "plain bytes");
        // Its names are checked and its own new files made: the other run comes now.
        const auto underWay = [&] {
            for (const QString& name : QDir(folder).entryList(QDir::Hidden | QDir::Files))
                if (name.startsWith(".vexlock-"))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(underWay(), 60'000);
        writeFile(dir.path(appears), "the other run's file");
        process.closeWriteChannel();
        const CliResult result = CliDir::finish(process);
        CLI_EXPECT(result, 1);
        QVERIFY2(result.err.contains(QFileInfo(appears).fileName().toUtf8()), result.err.data());
        QCOMPARE(readFile(dir.path(appears)), QByteArray("the other run's file"));
        QVERIFY(!QFileInfo::exists(dir.path(other)));
        QCOMPARE(hiddenFiles(dir), QStringList());
    }

    // Without --force, another user puts a file at the destination's name (a shared folder)
    // while root's run writes: the run fails, and its new file never takes that file's owner or
    // mode, which would let that user read the new data before it goes.
    void fileThatAppearsMeanwhileGetsNothing()
    {
        const QString appears = QStringLiteral("out.vx");
        if (!straceWorks())
            QSKIP("strace cannot trace a child here (ptrace refused)");
        if (::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        const passwd* nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        CliDir dir;
        QProcess process;
        dir.prepare(process, {});
        process.setProgram(QStringLiteral("sh"));
        process.setArguments({QStringLiteral("-c"),
                              Straced + "-o changes -e trace=fchown,fchmod \"$0\" encrypt - "
                                        "out.vx --key-out new.key --password-file pw",
                              CliPath});
        process.start();
        QVERIFY(process.waitForStarted());
        process.write("plain bytes");
        QTRY_VERIFY_WITH_TIMEOUT(hiddenFiles(dir).size() == 2, 60'000);
        writeFile(dir.path(appears), "another user's file");
        const QByteArray name = QFile::encodeName(dir.path(appears));
        QCOMPARE(::chown(name.constData(), nobody->pw_uid, nobody->pw_gid), 0);
        QCOMPARE(::chmod(name.constData(), 0666), 0);
        process.closeWriteChannel();
        const CliResult result = CliDir::finish(process);
        CLI_EXPECT(result, 1);
        const QByteArray changes = readFile(dir.path("changes"));
        QVERIFY2(!changes.contains("fchown(") && !changes.contains("0666"), changes.constData());
        QCOMPARE(readFile(dir.path(appears)), QByteArray("another user's file"));
        QCOMPARE(hiddenFiles(dir), QStringList());
    }

    // With --force, a folder appears at the destination's name while the run writes: --force
    // replaces files only, so the folder stays where it is, whole, and the run fails naming it.
    void folderThatAppearsMeanwhileStaysWithForce()
    {
        CliDir dir;
        QProcess process;
        dir.prepare(process, {"encrypt", "-", "out.vx", "--key-out", "new.key", "-f",
                              "--password-file", "pw"});
        process.start();
        QVERIFY(process.waitForStarted());
        process.write("plain bytes");
        QTRY_VERIFY_WITH_TIMEOUT(hiddenFiles(dir).size() == 2, 60'000);
        QVERIFY(QDir().mkpath(dir.path("out.vx")));
        writeFile(dir.path("out.vx/inside"), "a file in the folder");
        process.closeWriteChannel();
        const CliResult result = CliDir::finish(process);
        CLI_EXPECT(result, 1);
        QVERIFY2(result.err.contains("out.vx"), result.err.constData());
        QCOMPARE(readFile(dir.path("out.vx/inside")), QByteArray("a file in the folder"));
        QVERIFY(!QFileInfo::exists(dir.path("new.key")));
        QCOMPARE(hiddenFiles(dir), QStringList());
        for (const QString& name : dir.entries())
            QVERIFY2(!name.startsWith(".vexlock-"), qPrintable(name));
    }

    // Two runs with --force over one key and its data, the second coming while the first is
    // between its two renames (stopped there): the second waits for the first, so the key that
    // stays opens the data that stays.
    void runsWithForceOverOneKeyAndDataDoNotInterleave()
    {
        if (!straceWorks())
            QSKIP("strace cannot trace a child here (ptrace refused)");
        CliDir dir;
        writeFile(dir.path("a"), "first run");
        writeFile(dir.path("b"), "second run");
        writeFile(dir.path("key"), "old key\n");
        writeFile(dir.path("out.vx"), "old data");
        // The third fsync is the folder's, after the key went in place and before the data.
        QProcess first;
        dir.prepare(first, {});
        first.setProgram(QStringLiteral("sh"));
        first.setArguments({QStringLiteral("-c"),
                            Straced + "-o /dev/null -e trace=fsync -e "
                                      "inject=fsync:signal=STOP:when=3 \"$0\" encrypt a out.vx "
                                      "--key-out key -f --password-file pw",
                            CliPath});
        first.start();
        QVERIFY(first.waitForStarted());
        const auto stoppedChild = [&first]() -> qint64 {
            const QByteArray children =
                readFile(QStringLiteral("/proc/%1/task/%1/children").arg(first.processId()));
            const qint64 pid = children.trimmed().toLongLong();
            if (pid <= 0)
                return 0;
            const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
            const qsizetype end = stat.lastIndexOf(')');
            return end > 0 && QByteArray("tT").contains(stat.mid(end + 2, 1)) ? pid : 0;
        };
        // Under strace the run shows as stopped at every fsync it makes; its key in place tells
        // that this stop is the one between the key and the data, where it holds the folders.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(dir.path("key")) != "old key\n" && stoppedChild() != 0,
                                 60'000);
        const qint64 firstRun = stoppedChild();
        QVERIFY(firstRun != 0);
        QCOMPARE(readFile(dir.path("out.vx")), QByteArray("old data"));

        QProcess second;
        dir.prepare(second,
                    {"encrypt", "b", "out.vx", "--key-out", "key", "-f", "--password-file", "pw"});
        second.start();
        QVERIFY(second.waitForStarted());
        // Done, or waiting for the first with the folder open.
        const auto holdsFolder = [&] {
            const QString folder = QFileInfo(dir.path()).canonicalFilePath();
            for (const QFileInfo& fd :
                 QDir(QStringLiteral("/proc/%1/fd").arg(second.processId()))
                     .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
                if (fd.symLinkTarget() == folder)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning || holdsFolder(), 60'000);
        QCOMPARE(::kill(pid_t(firstRun), SIGCONT), 0);
        CLI_EXPECT(CliDir::finish(first), 0);
        CLI_EXPECT(CliDir::finish(second), 0);
        const CliResult opened = dir.runUnlocked({"decrypt", "out.vx", "-", "--key-file", "key"});
        CLI_EXPECT(opened, 0);
        QVERIFY2(opened.out == "second run", opened.out.constData());
        QCOMPARE(hiddenFiles(dir), QStringList());
    }

    void stopWhileWaitingForTheFolder_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("INT") << int(SIGINT) << 130;
        QTest::newRow("QUIT") << int(SIGQUIT) << 131;
        QTest::newRow("TERM") << int(SIGTERM) << 143;
        QTest::newRow("HUP") << int(SIGHUP) << 129;
    }
    // A run that waits for a folder another run holds (here the test) ends at a stop, and
    // leaves nothing of its own.
    void stopWhileWaitingForTheFolder()
    {
        QFETCH(int, signal);
        QFETCH(int, exitCode);
        CliDir dir;
        writeFile(dir.path("plain"), "plain bytes");
        const QMap<QString, QByteArray> before = snapshot(dir);
        const int folder =
            ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(folder >= 0);
        QCOMPARE(::flock(folder, LOCK_EX), 0);
        QProcess process;
        dir.prepare(process,
                    {"encrypt", "plain", "out.vx", "--key-out", "k", "--password-file", "pw"});
        process.start();
        QVERIFY(process.waitForStarted());
        // Its new files written, it holds the folder open and sleeps between two tries.
        const QString canonical = QFileInfo(dir.path()).canonicalFilePath();
        const auto waits = [&] {
            QFile wchan(QStringLiteral("/proc/%1/wchan").arg(process.processId()));
            const QByteArray wait = wchan.open(QIODevice::ReadOnly) ? wchan.readAll() : "";
            if (!wait.startsWith("poll_schedule_timeout") && wait != "do_sys_poll")
                return false;
            for (const QFileInfo& fd :
                 QDir(QStringLiteral("/proc/%1/fd").arg(process.processId()))
                     .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
                if (fd.symLinkTarget() == canonical)
                    return true;
            return false;
        };
        // Ends on the look that sees it asleep: a second look may find it awake for its next try.
        QVERIFY(QTest::qWaitFor([&] { return waits() || process.state() == QProcess::NotRunning; },
                                60'000));
        QVERIFY2(process.state() == QProcess::Running, process.readAllStandardError());
        ::kill(pid_t(process.processId()), signal);
        const CliResult result = CliDir::finish(process);
        ::close(folder);
        CLI_EXPECT(result, exitCode);
        QCOMPARE(snapshot(dir), before);
    }

    // Ctrl-Z as the key goes in place suspends the run only once the data are in place too, so
    // a suspended run never leaves the new key beside the old data.
    void suspendWaitsUntilEveryOutputIsInPlace()
    {
        if (!straceWorks())
            QSKIP("strace cannot trace a child here (ptrace refused)");
        CliDir dir;
        writeFile(dir.path("plain"), "plain bytes");
        QProcess process;
        dir.prepare(process, {});
        // A group of its own, with its parent (the test) in another of the same session: the
        // kernel would discard Ctrl-Z in a group that no shell could ever continue.
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
        process.setProgram(QStringLiteral("sh"));
        process.setArguments({QStringLiteral("-c"),
                              Straced + "-o log -e trace=renameat2 -e "
                                        "inject=renameat2:signal=TSTP:when=1 \"$0\" encrypt "
                                        "plain out.vx --key-out k --password-file pw",
                              CliPath});
        process.start();
        QVERIFY(process.waitForStarted());
        const auto suspended = [&] { return readFile(dir.path("log")).contains("stopped by"); };
        QTRY_VERIFY_WITH_TIMEOUT(suspended() || process.state() == QProcess::NotRunning, 60'000);
        if (!suspended()) {
            CliDir::finish(process);
            QSKIP("Ctrl-Z is discarded here (no job control)");
        }
        const QByteArray data = readFile(dir.path("out.vx"));
        const QByteArray key = readFile(dir.path("k"));
        QCOMPARE(::kill(-pid_t(process.processId()), SIGCONT), 0);
        CLI_EXPECT(CliDir::finish(process), 0);
        QVERIFY2(isDigitKey(key.chopped(1), 6), key.constData());
        QCOMPARE(transformed(data, key.chopped(1), Direction::Decode), QByteArray("plain bytes"));
    }

    // With --force, a name whose look fails (strace fails the first look at it) might be a pipe
    // or a device, which is written in place and never replaced: the command fails naming it, and
    // the pipe stays.
    void pipeThatCannotBeLookedAtStays()
    {
        if (!straceWorks())
            QSKIP("strace cannot trace a child here (ptrace refused)");
        CliDir dir;
        writeFile(dir.path("plain"), "plain bytes");
        QCOMPARE(::mkfifo(QFile::encodeName(dir.path("fifo")).constData(), 0600), 0);
        const QMap<QString, QByteArray> before = snapshot(dir);
        const CliResult result =
            runShell(dir, Straced + "-qq -o /dev/null -P fifo -e trace=newfstatat -e "
                                    "inject=newfstatat:error=EIO:when=1 \"$0\" encrypt plain fifo "
                                    "--key-out k -f --password-file pw");
        CLI_EXPECT(result, 1);
        QVERIFY2(result.err.contains("'fifo'"), result.err.constData());
        QCOMPARE(snapshot(dir), before);
    }

    // The key's folder a link to the data's: both would land at one name, and the key be lost.
    // Where the folder cannot be looked at through the link (strace fails the first look at it),
    // the step fails naming an output, and the old file stays.
    void outputFolderThatCannotBeResolved()
    {
        if (!straceWorks())
            QSKIP("strace cannot trace a child here (ptrace refused)");
        CliDir dir;
        writeFile(dir.path("plain"), "plain bytes");
        QVERIFY(QDir().mkpath(dir.path("d1")));
        QCOMPARE(::symlink("d1", QFile::encodeName(dir.path("d2")).constData()), 0);
        writeFile(dir.path("d1/out"), "old key\n");
        const QMap<QString, QByteArray> before = snapshot(dir);
        const QTemporaryDir logs;
        const QString log = logs.filePath(QStringLiteral("log"));
        const CliResult result = runShell(
            dir, Straced + "-qq -o '" + log +
                     "' -P d2 -e trace=stat,lstat,newfstatat,statx -e "
                     "inject=stat,lstat,newfstatat,statx:error=EIO:when=1 \"$0\" encrypt plain "
                     "d1/out "
                     "--key-out d2/out -f --password-file pw");
        QVERIFY2(readFile(log).contains("INJECTED"), "the folder was not looked at");
        CLI_EXPECT(result, 1);
        QVERIFY2(result.err.contains("'d1/out'") || result.err.contains("'d2/out'"),
                 result.err.constData());
        QCOMPARE(snapshot(dir), before);
    }

    // --force, run by another user: the key file cannot be linked aside (it is root's, and
    // protected_hardlinks refuses the link), and the data cannot go in place (a sticky folder
    // keeps root's file). The key file comes back, whole.
    void replacedFilesComeBackWhenALaterOneFails()
    {
        if (::geteuid() != 0)
            QSKIP("needs root, to run the command as nobody");
        CliDir dir;
        writeFile(dir.path("plain"), "plain bytes");
        QDir().mkpath(dir.path("k"));
        QDir().mkpath(dir.path("s"));
        writeFile(dir.path("k/key"), "old key\n");
        writeFile(dir.path("s/out.vx"), "old data");
        for (const auto& [name, mode] : {std::pair<const char*, mode_t>{"", 0755},
                                         {"k", 0777},
                                         {"s", 01777},
                                         {"k/key", 0644},
                                         {"s/out.vx", 0666},
                                         {"plain", 0644},
                                         {"pw", 0644},
                                         {"md5", 0644}})
            QCOMPARE(::chmod(QFile::encodeName(dir.path(name)).constData(), mode), 0);
        const QMap<QString, QByteArray> before = snapshot(dir);
        const CliResult result =
            runShell(dir, "exec runuser -u nobody -m -- \"$0\" encrypt plain s/out.vx --key-out "
                          "k/key -f --password-file pw --record md5");
        CLI_EXPECT(result, 1);
        QVERIFY2(result.err.contains("out.vx"), result.err.constData());
        QCOMPARE(snapshot(dir), before);
    }

    void replacementThatCouldNotBeUndoneIsRefused_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("named");
        QTest::newRow("destination") << "encrypt plain out.vx --key-out new.key -f"
                                     << "'out.vx'";
        QTest::newRow("member files") << "unpack arc.vxa --key-file k --output-dir out -f"
                                      << "'out'";
    }
    // A file system that can neither swap two files nor link one (strace refuses both): the old
    // file could not be kept to put back, so it is not replaced, and nothing is written.
    void replacementThatCouldNotBeUndoneIsRefused()
    {
        QFETCH(QString, command);
        QFETCH(QString, named);
        if (!straceWorks())
            QSKIP("strace cannot trace a child here (ptrace refused)");
        CliDir dir;
        writeFile(dir.path("plain"), "plain bytes");
        writeFile(dir.path("out.vx"), "old data");
        writeFile(dir.path("k"), Key + "\n");
        writeFile(dir.path("arc.vxa"), archiveOf({"one", "two"}, Key));
        QDir().mkpath(dir.path("out"));
        writeFile(dir.path("out/1"), "old member");
        const QMap<QString, QByteArray> before = snapshot(dir);
        const CliResult result = runShell(
            dir, Straced +
                     "-o /dev/null -e trace=renameat2,link,linkat -e "
                     "inject=renameat2:error=EINVAL -e inject=link,linkat:error=EPERM \"$0\" " +
                     command + " --password-file pw");
        CLI_EXPECT(result, 1);
        QVERIFY2(result.err.contains(named.toUtf8()), result.err.constData());
        QCOMPARE(snapshot(dir), before);
    }

    void stopWhileSyncing_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("lastSync"); // the last fsync before the outputs go in place
        QTest::newRow("encrypt") << "encrypt plain new.vx --key-out new.key" << 2;
        QTest::newRow("decrypt over a file") << "decrypt old.vx plain -f --key-file k" << 1;
        QTest::newRow("pack") << "pack new.vxa plain --key-out new.key" << 2;
        QTest::newRow("unpack") << "unpack arc.vxa --key-file k --output-dir out" << 2;
    }
    // Ctrl-C while the data go to the disk, before any rename: the step stops.
    void stopWhileSyncing()
    {
        QFETCH(QString, command);
        QFETCH(int, lastSync);
        if (!straceWorks())
            QSKIP("strace cannot trace a child here (ptrace refused)");
        CliDir dir;
        writeFile(dir.path("plain"), "plain bytes");
        writeFile(dir.path("old.vx"), transformed("older bytes", Key, Direction::Encode));
        writeFile(dir.path("k"), Key + "\n");
        writeFile(dir.path("arc.vxa"), archiveOf({"one", "two"}, Key));
        const QMap<QString, QByteArray> before = snapshot(dir);
        const CliResult result =
            runShell(dir, Straced + QStringLiteral("-o /dev/null -e trace=fsync -e "
                                                   "inject=fsync:signal=INT:when=%1 \"$0\" %2 "
                                                   "--password-file pw")
                                        .arg(lastSync)
                                        .arg(command));
        CLI_EXPECT(result, 130);
        QCOMPARE(snapshot(dir), before);
    }

    void createdOutputFolderGoes_data()
    {
        QTest::addColumn<QString>("existing"); // a folder there before, or empty
        QTest::addColumn<QString>("outputDir");
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("keyFile");
        QTest::newRow("no archive, two new folders") << ""
                                                     << "new/deeper"
                                                     << "empty.vxa"
                                                     << "k";
        QTest::newRow("no archive, under a folder that exists") << "have"
                                                                << "have/new"
                                                                << "empty.vxa"
                                                                << "k";
        QTest::newRow("no archive, the folder exists") << "have"
                                                       << "have"
                                                       << "empty.vxa"
                                                       << "k";
        QTest::newRow("empty key for a member, a new folder") << ""
                                                              << "new"
                                                              << "arc.vxa"
                                                              << "empty.key";
    }
    // unpack removes the --output-dir it made when it fails, and nothing that was there.
    void createdOutputFolderGoes()
    {
        QFETCH(QString, existing);
        QFETCH(QString, outputDir);
        QFETCH(QString, archive);
        QFETCH(QString, keyFile);
        CliDir dir;
        writeFile(dir.path("empty.vxa"), "");
        writeFile(dir.path("arc.vxa"), archiveOf({"one"}, Key));
        writeFile(dir.path("k"), Key + "\n");
        writeFile(dir.path("empty.key"), "\n");
        if (!existing.isEmpty())
            QDir().mkpath(dir.path(existing));
        const QMap<QString, QByteArray> before = snapshot(dir);
        CLI_EXPECT(
            dir.runUnlocked({"unpack", archive, "--key-file", keyFile, "--output-dir", outputDir}),
            1);
        QCOMPARE(snapshot(dir), before);
    }

    // The copy of a replaced file kept until every output was in place cannot be removed: the
    // step is done, and a warning names the copy, which holds the old plaintext or key.
    void keptCopyThatStaysIsNamed()
    {
        if (!straceWorks())
            QSKIP("strace cannot trace a child here (ptrace refused)");
        CliDir dir;
        writeFile(dir.path("secret.vx"), transformed("new plaintext", Key, Direction::Encode));
        writeFile(dir.path("k"), Key + "\n");
        const QString command = "\"$0\" decrypt secret.vx notes.txt -f --key-file k "
                                "--password-file pw";
        // The last removal of a run is the kept copy's.
        writeFile(dir.path("notes.txt"), "old plaintext");
        CLI_EXPECT(runShell(dir, Straced + "-o unlinks -e trace=unlinkat " + command), 0);
        const qsizetype removals = readFile(dir.path("unlinks")).count("unlinkat(");
        QVERIFY(removals > 0);
        QFile::remove(dir.path("unlinks"));
        writeFile(dir.path("notes.txt"), "old plaintext");
        const CliResult result =
            runShell(dir, Straced +
                              QStringLiteral("-o /dev/null -e trace=unlinkat -e "
                                             "inject=unlinkat:error=EIO:when=%1 ")
                                  .arg(removals) +
                              command);
        CLI_EXPECT(result, 0);
        QCOMPARE(readFile(dir.path("notes.txt")), QByteArray("new plaintext"));
        const QStringList kept = hiddenFiles(dir);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(readFile(dir.path(kept[0])), QByteArray("old plaintext"));
        QVERIFY2(result.err.contains(kept[0].toUtf8()) && result.err.contains("notes.txt"),
                 result.err.constData());
    }

    // The new file beside an output cannot be made (a file system out of inodes): the message
    // names the output, not the folder.
    void creationFailureNamesTheOutput()
    {
        CliDir dir;
        QDir().mkpath(dir.path("full"));
        const QByteArray mountPoint = QFile::encodeName(dir.path("full"));
        if (::geteuid() != 0 ||
            ::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k,nr_inodes=4") != 0)
            QSKIP("cannot mount a small tmpfs here");
        struct Unmount
        {
            QByteArray point;
            ~Unmount() { ::umount2(point.constData(), MNT_DETACH); }
        } unmount{mountPoint};
        // Every inode taken.
        for (int i = 0; QFile(dir.path("full/f%1").arg(i)).open(QIODevice::WriteOnly); ++i)
            QVERIFY(i < 100);
        writeFile(dir.path("plain"), "plain bytes");
        const CliResult result =
            dir.runUnlocked({"encrypt", "plain", "full/out.vx", "--key-out", "new.key"});
        CLI_EXPECT(result, 1);
        QVERIFY2(result.err.contains("full/out.vx"), result.err.constData());
        QVERIFY(!QFileInfo::exists(dir.path("new.key")));
    }

    void keyNeverMeetsTheData_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("message");
        QTest::newRow("standard output closed")
            << "exec \"$0\" encrypt - c.vx --password-file pw <plain >&-"
            << "--key-out";
        QTest::newRow("destination is standard output by name")
            << "exec \"$0\" encrypt plain /dev/stdout --password-file pw >o.vx"
            << "--key-out";
        QTest::newRow("destination is standard output through /proc")
            << "exec \"$0\" encrypt plain /proc/self/fd/1 --password-file pw >o.vx"
            << "--key-out";
        QTest::newRow("destination appended to standard output")
            << "exec \"$0\" encrypt plain /dev/stdout --password-file pw >>o.vx"
            << "--key-out";
        QTest::newRow("archive is standard output by name")
            << "exec \"$0\" pack /dev/stdout plain --password-file pw >o.vx"
            << "--key-out";
        QTest::newRow("source is standard output")
            << "exec \"$0\" encrypt o.vx c.vx --password-file pw >>o.vx"
            << "--key-out";
        QTest::newRow("key file is the password record")
            << "exec \"$0\" encrypt plain c.vx --key-out md5 --force --password-file pw"
            << "md5";
        QTest::newRow("key file is the password file")
            << "exec \"$0\" encrypt plain c.vx --key-out ./pw --force --password-file pw"
            << "pw";
        QTest::newRow("key file is the source")
            << "exec \"$0\" encrypt plain c.vx --key-out plain --force --password-file pw"
            << "plain";
        QTest::newRow("key file is the destination")
            << "exec \"$0\" encrypt plain c.vx --key-out ./c.vx --password-file pw"
            << "c.vx";
        QTest::newRow("archive is the key file under another spelling")
            << "exec \"$0\" pack ./k plain --key-out ../$(basename \"$PWD\")/k -f "
               "--password-file pw"
            << "k";
        QTest::newRow("member file is the archive")
            << "exec \"$0\" unpack 1 --key-file k -f --password-file pw"
            << "1";
    }
    void keyNeverMeetsTheData()
    {
        QFETCH(QString, script);
        QFETCH(QString, message);
        CliDir dir;
        writeFile(dir.path("plain"), "plain bytes");
        writeFile(dir.path("o.vx"), "previous");
        writeFile(dir.path("k"), Key + "\n");
        writeFile(dir.path("1"), archiveOf({"member"}, Key));
        const QMap<QString, QByteArray> before = snapshot(dir);
        const CliResult result = runShell(dir, script);
        CLI_EXPECT(result, 1);
        QVERIFY2(result.err.contains(message.toUtf8()), result.err.constData());
        QVERIFY(!QFileInfo::exists(dir.path("c.vx")));
        QMap<QString, QByteArray> after = snapshot(dir);
        // The shell's redirection may create o.vx empty; nothing else changes.
        if (!before.contains("o.vx") || after["o.vx"].isEmpty())
            after["o.vx"] = before["o.vx"];
        QCOMPARE(after, before);
    }

    // A name that is not UTF-8 names exactly that file or nothing: never the file whose name
    // reads the same once the bad byte becomes U+FFFD.
    void nameThatIsNotUtf8()
    {
        CliDir dir;
        writeFile(dir.path("plain"), "plain");
        writeFile(dir.path(QString::fromUtf8("b\xef\xbf\xbd")), "other file");
        const QMap<QString, QByteArray> before = snapshot(dir);
        const CliResult result =
            runShell(dir, "exec \"$0\" encrypt plain \"$(printf 'b\\377')\" --password-file pw");
        CLI_EXPECT(result, 2);
        QVERIFY2(result.err.contains("UTF-8"), result.err.constData());
        QCOMPARE(snapshot(dir), before);
    }

    // A named pipe is opened once: a check must not take the writer's bytes.
    void pipeMemberWithAWaitingWriter()
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            CliDir dir;
            QVERIFY(::mkfifo(QFile::encodeName(dir.path("p")).constData(), 0600) == 0);
            QProcess writer;
            writer.setWorkingDirectory(dir.path());
            writer.start("sh", {"-c", "printf data > p"});
            QVERIFY(writer.waitForStarted());
            const CliResult result = dir.runUnlocked({"pack", "x.vxa", "p", "--key-out", "x.key"});
            CLI_EXPECT(result, 0);
            QVERIFY(writer.waitForFinished(10'000));
            const QByteArray key = readFile(dir.path("x.key")).chopped(1);
            QCOMPARE(readFile(dir.path("x.vxa")), archiveOf({"data"}, key));
        }
    }

    // /dev/shm holds ordinary files: outputs there are renamed into place like any others.
    void sharedMemoryFolderTakesOrdinaryFiles()
    {
        if (!QFileInfo(QStringLiteral("/dev/shm")).isDir())
            QSKIP("no /dev/shm");
        CliDir dir;
        QTemporaryDir shm(QStringLiteral("/dev/shm/vexlock-test-XXXXXX"));
        QVERIFY(shm.isValid());
        writeFile(dir.path("arc.vxa"), archiveOf({"one", "two"}, Key));
        writeFile(dir.path("arc.key"), Key + "\n");
        CLI_EXPECT(dir.runUnlocked(
                       {"unpack", "arc.vxa", "--key-file", "arc.key", "--output-dir", shm.path()}),
                   0);
        QCOMPARE(readFile(shm.filePath("1")), QByteArray("one"));
        QCOMPARE(readFile(shm.filePath("2")), QByteArray("two"));
    }

    // A folder that takes no new file is named before anything is written.
    void folderThatTakesNoNewFile()
    {
        CliDir dir;
        writeFile(dir.path("plain"), "plain");
        writeFile(dir.path("old.vx"), "old");
        const CliResult result =
            dir.runUnlocked({"encrypt", "plain", "old.vx", "--key-out", "nowhere/k", "-f"});
        CLI_EXPECT(result, 1);
        QVERIFY2(result.err.contains("nowhere"), result.err.constData());
        QCOMPARE(readFile(dir.path("old.vx")), QByteArray("old"));
    }
};

QTEST_GUILESS_MAIN(TestCliOutputs)
#include "test_cli_outputs.moc"
