// What a name given to vexlock-cli is follows from what it leads to: a regular file, however it
// is named, gets a new file renamed over it; a descriptor's name is written in place. A folder
// is the same folder under any name (a bind mount, a FUSE mirror, a name in another case), and
// the one the run began in even when it is moved meanwhile. The file system decides which names
// it holds.
#include "cli_test_support.h"
#include "test_mount.h"

#include <QTest>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

using namespace Vexlock;
using namespace TestSupport;

namespace {

const QByteArray OldData = "the old encrypted file, which a failure keeps whole";

// The run is under way: its own new file of the output holds size bytes.
bool newFileHolds(const QString& folder, qint64 size)
{
    for (const QString& name : hiddenFiles(folder))
        if (QFileInfo(QDir(folder).filePath(name)).size() == size)
            return true;
    return false;
}

// The stopped process that strace runs under the shell process, or 0.
qint64 stoppedChildOf(qint64 shell)
{
    const QByteArray children = readFile(QStringLiteral("/proc/%1/task/%1/children").arg(shell));
    const qint64 pid = children.trimmed().toLongLong();
    if (pid <= 0)
        return 0;
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype end = stat.lastIndexOf(')');
    return end > 0 && QByteArray("tT").contains(stat.mid(end + 2, 1)) ? pid : 0;
}

} // namespace

Q_DECLARE_METATYPE(TestMount::Kind)

class TestCliNames : public QObject
{
    Q_OBJECT

private slots:
    void whereAnOutputGoes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("redirection");
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("bare name") << "existing.vx"
                                   << "" << false;
        QTest::newRow("through /proc/self/cwd") << "/proc/self/cwd/existing.vx"
                                                << "" << false;
        QTest::newRow("through /proc/PID/cwd") << "/proc/$$/cwd/existing.vx"
                                               << "" << false;
        QTest::newRow("/dev/stdout") << "/dev/stdout"
                                     << ">existing.vx" << true;
        QTest::newRow("/dev/fd/N") << "/dev/fd/3"
                                   << "3>existing.vx" << true;
        QTest::newRow("/proc/self/fd/N") << "/proc/self/fd/3"
                                         << "3>existing.vx" << true;
        QTest::newRow("/proc/PID/fd/N") << "/proc/$$/fd/3"
                                        << "3>existing.vx" << true;
    }
    // A second name of the file tells which file the data went into: the file itself, written
    // in place, or a new one renamed over the name.
    void whereAnOutputGoes()
    {
        QFETCH(QString, name);
        QFETCH(QString, redirection);
        QFETCH(bool, inPlace);
        CliDir dir;
        writeFile(dir.path("plain"), randomBytes(1000, 1));
        writeFile(dir.path("existing.vx"), OldData);
        QCOMPARE(::link(QFile::encodeName(dir.path("existing.vx")).constData(),
                        QFile::encodeName(dir.path("twin")).constData()),
                 0);
        // exec: the program keeps the shell's process number.
        const CliResult result =
            runShell(dir, "exec \"$0\" encrypt plain \"" + name +
                              "\" --key-out k -f --password-file pw " + redirection);
        CLI_EXPECT(result, 0);
        const QByteArray key = readFile(dir.path("k")).chopped(1);
        const QByteArray encrypted =
            transformed(readFile(dir.path("plain")), key, Direction::Encode);
        QCOMPARE(readFile(dir.path("existing.vx")), encrypted);
        QCOMPARE(readFile(dir.path("twin")), inPlace ? encrypted : OldData);
    }

    // A key put through /proc/self/cwd is a new file of its owner alone, as any key file.
    void keyThroughProcIsPrivate()
    {
        CliDir dir;
        writeFile(dir.path("plain"), "plain bytes");
        CLI_EXPECT(runShell(dir, "umask 022; exec \"$0\" encrypt plain new.vx --key-out "
                                 "/proc/self/cwd/new.key --password-file pw"),
                   0);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(dir.path("new.key")).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0600);
    }

    // Ctrl-C halfway through an output named through /proc: the file that was there stays whole
    // and no key is left.
    void stopOverANameThroughProc()
    {
        CliDir dir;
        writeFile(dir.path("existing.vx"), OldData);
        QProcess process;
        dir.prepare(process, {"encrypt", "-", "/proc/self/cwd/existing.vx", "--key-out", "k", "-f",
                              "--password-file", "pw"});
        process.start();
        QVERIFY(process.waitForStarted());
        process.write(randomBytes(100'000, 2));
        QTRY_VERIFY_WITH_TIMEOUT(newFileHolds(dir.path(), 100'000) ||
                                     readFile(dir.path("existing.vx")) != OldData,
                                 60'000);
        ::kill(pid_t(process.processId()), SIGINT);
        CLI_EXPECT(CliDir::finish(process), 130);
        QCOMPARE(readFile(dir.path("existing.vx")), OldData);
        QVERIFY(!QFileInfo::exists(dir.path("k")));
        QCOMPARE(hiddenFiles(dir), QStringList());
    }

    void oneFolderUnderTwoNames_data()
    {
        QTest::addColumn<TestMount::Kind>("kind");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("existed");
        const std::pair<TestMount::Kind, const char*> mirrors[] = {
            {TestMount::Kind::Bind, "bind mount"},
            {TestMount::Kind::Mirror, "FUSE mirror"},
        };
        for (const auto& [kind, what] : mirrors)
            for (const bool force : {false, true})
                for (const bool existed : {false, true})
                    QTest::addRow("%s, data through it%s%s", what, force ? ", --force" : "",
                                  existed ? ", over a file" : "")
                        << kind << "alias/n.vx"
                        << "real/n.vx" << force << existed;
        QTest::newRow("FUSE mirror, key through it, --force")
            << TestMount::Kind::Mirror << "real/n.vx"
            << "alias/n.vx" << true << false;
        QTest::newRow("FUSE mirror, key through it") << TestMount::Kind::Mirror << "real/n.vx"
                                                     << "alias/n.vx" << false << false;
        QTest::newRow("exFAT, names in two cases") << TestMount::Kind::ExFat << "real/B.vx"
                                                   << "real/b.vx" << false << false;
        QTest::newRow("exFAT, names in two cases, --force") << TestMount::Kind::ExFat << "real/B.vx"
                                                            << "real/b.vx" << true << false;
    }
    // The data and the key under two names of one file: the run fails naming both (or, without
    // --force, the file that is there), and leaves the folder as it was; never the data without
    // their key.
    void oneFolderUnderTwoNames()
    {
        QFETCH(TestMount::Kind, kind);
        QFETCH(QString, data);
        QFETCH(QString, key);
        QFETCH(bool, force);
        QFETCH(bool, existed);
        CliDir dir;
        writeFile(dir.path("small"), "small");
        QDir().mkpath(dir.path("real"));
        const bool exfat = kind == TestMount::Kind::ExFat;
        const TestMount mount(kind, exfat ? dir.path("exfat.img") : dir.path("real"),
                              exfat ? dir.path("real") : dir.path("alias"));
        SKIP_UNLESS_MOUNTED(mount);
        if (existed)
            writeFile(dir.path("real/n.vx"), OldData);
        const QMap<QString, QByteArray> before = snapshot(dir.path("real"));
        QStringList args = {"encrypt", "small", data, "--key-out", key};
        if (force)
            args << "-f";
        const CliResult result = dir.runUnlocked(args);
        CLI_EXPECT(result, 1);
        // Without --force a file there is a file there, under any name.
        if (existed && !force)
            QVERIFY2(result.err.contains("--force"), result.err.constData());
        else
            QVERIFY2(result.err.contains(("'" + data + "'").toUtf8()) &&
                         result.err.contains(("'" + key + "'").toUtf8()),
                     result.err.constData());
        // A FUSE mirror keeps a file removed while open as .fuse_hidden* until it learns the
        // file was closed, which comes after the run has ended.
        QTRY_COMPARE_WITH_TIMEOUT(snapshot(dir.path("real")), before, 30'000);
    }

    // Two runs with --force over one key and its data through the two names of a FUSE mirror,
    // whose locks the other name does not see: the second comes while the first is between its
    // two renames (stopped there) and finishes. The first then finds its key gone from its name,
    // puts back only what is still its own, and fails: the key that stays opens the data.
    void runsThroughTwoNamesOfAMirror()
    {
        if (!straceWorks())
            QSKIP("strace cannot trace a child here (ptrace refused)");
        CliDir dir;
        QDir().mkpath(dir.path("real"));
        const TestMount mount(TestMount::Kind::Mirror, dir.path("real"), dir.path("alias"));
        SKIP_UNLESS_MOUNTED(mount);
        writeFile(dir.path("a"), "first run");
        writeFile(dir.path("b"), "second run");
        writeFile(dir.path("real/key"), "old key\n");
        writeFile(dir.path("real/out.vx"), OldData);
        // The third fsync is the folder's, after the key went in place and before the data.
        QProcess first;
        dir.prepare(first, {});
        first.setProgram(QStringLiteral("sh"));
        first.setArguments({QStringLiteral("-c"),
                            Straced + "-o /dev/null -e trace=fsync -e "
                                      "inject=fsync:signal=STOP:when=3 \"$0\" encrypt a "
                                      "real/out.vx --key-out real/key -f --password-file pw",
                            CliPath});
        first.start();
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(readFile(dir.path("real/key")) != "old key\n" &&
                                     stoppedChildOf(first.processId()) != 0,
                                 60'000);
        const qint64 firstRun = stoppedChildOf(first.processId());

        CLI_EXPECT(
            dir.runUnlocked({"encrypt", "b", "alias/out.vx", "--key-out", "alias/key", "-f"}), 0);
        QCOMPARE(::kill(pid_t(firstRun), SIGCONT), 0);
        const CliResult result = CliDir::finish(first);
        CLI_EXPECT(result, 1);
        QVERIFY2(result.err.contains("'real/key'"), result.err.constData());
        const CliResult opened =
            dir.runUnlocked({"decrypt", "real/out.vx", "-", "--key-file", "real/key"});
        CLI_EXPECT(opened, 0);
        QCOMPARE(opened.out, QByteArray("second run"));
    }

    void folderMovedWhileWriting_data()
    {
        QTest::addColumn<bool>("nameTaken"); // a new folder made at the old name
        QTest::newRow("moved") << false;
        QTest::newRow("moved, a new folder at its name") << true;
    }
    // The run goes on in the folder it began in, wherever that is now, and leaves the folder
    // at its old name alone.
    void folderMovedWhileWriting()
    {
        QFETCH(bool, nameTaken);
        CliDir dir;
        QDir().mkpath(dir.path("mv1"));
        QProcess process;
        dir.prepare(process, {"encrypt", "-", "mv1/out.vx", "--key-out", "mv1/out.key",
                              "--password-file", "pw"});
        process.start();
        QVERIFY(process.waitForStarted());
        const QByteArray plain = randomBytes(100'000, 3);
        process.write(plain.left(50'000));
        QTRY_VERIFY_WITH_TIMEOUT(newFileHolds(dir.path("mv1"), 50'000), 60'000);
        QVERIFY(QDir(dir.path()).rename("mv1", "mv2"));
        if (nameTaken)
            QVERIFY(QDir().mkpath(dir.path("mv1")));
        process.write(plain.mid(50'000));
        process.closeWriteChannel();
        CLI_EXPECT(CliDir::finish(process), 0);
        const QByteArray key = readFile(dir.path("mv2/out.key")).chopped(1);
        QVERIFY(isDigitKey(key, 6));
        QCOMPARE(readFile(dir.path("mv2/out.vx")), transformed(plain, key, Direction::Encode));
        QCOMPARE(hiddenFiles(dir), QStringList());
        QCOMPARE(QFileInfo::exists(dir.path("mv1")), nameTaken);
        if (nameTaken)
            QCOMPARE(QDir(dir.path("mv1"))
                         .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList());
    }

    // The folder removed meanwhile: the run fails, and nothing of it is anywhere.
    void folderRemovedWhileWriting()
    {
        CliDir dir;
        QDir().mkpath(dir.path("gone"));
        QProcess process;
        dir.prepare(process, {"encrypt", "-", "gone/out.vx", "--key-out", "gone/out.key",
                              "--password-file", "pw"});
        process.start();
        QVERIFY(process.waitForStarted());
        process.write(randomBytes(50'000, 4));
        QTRY_VERIFY_WITH_TIMEOUT(newFileHolds(dir.path("gone"), 50'000), 60'000);
        QVERIFY(QDir(dir.path("gone")).removeRecursively());
        process.closeWriteChannel();
        const CliResult result = CliDir::finish(process);
        CLI_EXPECT(result, 1);
        QVERIFY2(result.err.contains("gone/out"), result.err.constData());
        QVERIFY(!QFileInfo::exists(dir.path("gone")));
        QCOMPARE(hiddenFiles(dir), QStringList());
    }

    void namesTheFileSystemCannotHold_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("refused");
        QTest::newRow("a colon in the data's name") << "ex/backup-2026-12-18_01:02:03.vx"
                                                    << "ex/backup.key"
                                                    << "ex/backup-2026-12-18_01:02:03.vx";
        QTest::newRow("a question mark in the key's name") << "ex/c.vx"
                                                           << "ex/c?.key"
                                                           << "ex/c?.key";
    }
    // On exFAT: found out before any byte is read or written (the source is a pipe nobody
    // writes to), and told as the file system's refusal of the name, never as a missing file.
    void namesTheFileSystemCannotHold()
    {
        QFETCH(QString, data);
        QFETCH(QString, key);
        QFETCH(QString, refused);
        CliDir dir;
        const TestMount mount(TestMount::Kind::ExFat, dir.path("ex.img"), dir.path("ex"));
        SKIP_UNLESS_MOUNTED(mount);
        QProcess process;
        dir.prepare(process, {"encrypt", "-", data, "--key-out", key, "--password-file", "pw"});
        process.start();
        QVERIFY(process.waitForStarted());
        // Standard input stays open: a run that read it would wait for ever.
        QVERIFY(process.waitForFinished(60'000));
        const QByteArray err = process.readAllStandardError();
        QCOMPARE(process.exitCode(), 1);
        QVERIFY2(err.contains(("'" + refused + "'").toUtf8()) &&
                     err.contains("эта файловая система не может хранить такое имя") &&
                     !err.contains("нет такого файла"),
                 err.constData());
        QCOMPARE(
            QDir(dir.path("ex")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
    }

    // Where no probe told (here the rename itself is refused with the exFAT driver's "no such
    // file" while the new file is there), the message gives the file system's reason.
    void nameRefusedAtTheRename()
    {
        if (!straceWorks())
            QSKIP("strace cannot trace a child here (ptrace refused)");
        CliDir dir;
        writeFile(dir.path("plain"), "plain bytes");
        // The second rename puts the data in place, after the key.
        const CliResult result =
            runShell(dir, Straced + "-o /dev/null -e trace=renameat2 -e "
                                    "inject=renameat2:error=ENOENT:when=2 \"$0\" encrypt plain "
                                    "out.vx --key-out k --password-file pw");
        CLI_EXPECT(result, 1);
        QVERIFY2(result.err.contains("'out.vx': эта файловая система не может хранить такое имя"),
                 result.err.constData());
        QVERIFY(!QFileInfo::exists(dir.path("out.vx")));
        QVERIFY(!QFileInfo::exists(dir.path("k")));
        QCOMPARE(hiddenFiles(dir), QStringList());
    }

    // 200 Cyrillic letters are 400 bytes, which exFAT holds (255 UTF-16 units): the file
    // system decides, not a count of bytes.
    void longNameTheFileSystemHolds()
    {
        CliDir dir;
        const TestMount mount(TestMount::Kind::ExFat, dir.path("ex.img"), dir.path("ex"));
        SKIP_UNLESS_MOUNTED(mount);
        const QString name = "ex/" + QString(200, QChar(u'ж'));
        writeFile(dir.path("plain"), "plain bytes");
        CLI_EXPECT(dir.runUnlocked({"encrypt", "plain", name + ".vx", "--key-out", name + ".key"}),
                   0);
        CLI_EXPECT(dir.runUnlocked({"decrypt", name + ".vx", name, "--key-file", name + ".key"}),
                   0);
        QCOMPARE(readFile(dir.path(name)), QByteArray("plain bytes"));
    }
};

QTEST_GUILESS_MAIN(TestCliNames)
#include "test_cli_names.moc"
