// What vexlock-cli leaves behind: an existing output is replaced only with --force, and only
// once the whole command succeeded; a failed or stopped command leaves every file that existed
// byte for byte as it was and no file of its own. The key never meets the data.
#include "cli_test_support.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

using namespace Vexlock;
using namespace TestSupport;

namespace {

const QByteArray Key = "123456";

// Every file under the folder; links by their target text, pipes unread.
QMap<QString, QByteArray> snapshot(const CliDir& dir)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(dir.path(),
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString name = QDir(dir.path()).relativeFilePath(path);
        if (info.isSymLink())
            files[name] = "link to " + QFile::encodeName(info.symLinkTarget());
        else if (info.isDir())
            files[name] = "folder";
        else if (!info.isFile())
            files[name] = "pipe";
        else
            files[name] = readFile(path);
    }
    return files;
}

// Whether the process has the file open.
bool holds(qint64 pid, const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    QDirIterator fds(QStringLiteral("/proc/%1/fd").arg(pid), QDir::System | QDir::NoDotAndDotDot);
    while (fds.hasNext())
        if (QFileInfo(fds.next()).symLinkTarget() == canonical)
            return true;
    return false;
}

// Runs the command line through sh, for what QProcess cannot set up itself: a file-size limit,
// a closed descriptor, a name that is not UTF-8.
CliResult runShell(const CliDir& dir, const QString& script, const QByteArray& input = {})
{
    QProcess process;
    dir.prepare(process, {});
    process.setProgram(QStringLiteral("sh"));
    process.setArguments({QStringLiteral("-c"), script, CliPath});
    process.start();
    if (!process.waitForStarted())
        qFatal("cannot start sh");
    process.write(input);
    process.closeWriteChannel();
    return CliDir::finish(process);
}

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
            return "член 1 в 'out'";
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

    // The mode of a new file under the user's umask, not the mode of the file it replaced.
    void replacedFileGetsTheModeOfANewFile()
    {
        CliDir dir;
        writeFile(dir.path("plain"), "plain");
        writeFile(dir.path("out.vx"), "old");
        QFile(dir.path("out.vx"))
            .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther |
                            QFile::WriteOther | QFile::ExeOther);
        writeFile(dir.path("k"), "old key\n");
        QFile(dir.path("k"))
            .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                            QFile::ReadOther);
        const CliResult result =
            runShell(dir, "umask 027; exec \"$0\" encrypt plain out.vx --key-out k -f "
                          "--password-file pw");
        CLI_EXPECT(result, 0);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(dir.path("out.vx")).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
        QCOMPARE(::stat(QFile::encodeName(dir.path("k")).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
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

    // /dev/shm holds ordinary files: outputs there are renamed into place like any others,
    // while the names of streams under /dev stay written in place.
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
