// The built vexlock-cli, run as a script runs it: round trips of files and archives, the
// password gate, the same file under another name, full disks, pipes, usage errors, archives that
// are none or are cut short, Ctrl-C.

#include "cli_test_support.h"

#include <QFileInfo>
#include <QTest>

#include <csignal>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace Vexlock;
using namespace TestSupport;

namespace {

// Random bytes of the given size from a fixed seed, so the same seed always gives the same
// content.
QByteArray mixedBytes(qsizetype size, int seed)
{
    return randomBytes(size, quint32(seed));
}

// Converts each item from UTF-8, for lists that hold Cyrillic names.
QStringList strings(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list << QString::fromUtf8(item);
    return list;
}

// What runOnTerminal saw. exitCode stays -1 when the program never started or did not exit
// normally.
struct TerminalRun
{
    int exitCode = -1;
    QByteArray screen;      // everything the terminal showed
    bool echoAtEnd = false; // the terminal echoes again once the program has ended
};

// Runs the program on a terminal of its own and answers each prompt once it shows, as a user
// would.
// atPrompt, when given, runs as each prompt shows, before its answer is typed.
TerminalRun runOnTerminal(const CliDir& dir, const QStringList& args,
                          const QList<std::pair<QByteArray, QByteArray>>& answers,
                          const std::function<void(pid_t pid, int master)>& atPrompt = {})
{
    // argv and envp are built before forking, so the child only changes folder and executes. The
    // byte arrays in storage and envStorage must outlive execve, since argv and envp point into
    // them.
    std::vector<QByteArray> storage = {QFile::encodeName(CliPath)};
    for (const QString& arg : args)
        storage.push_back(QFile::encodeName(arg));
    std::vector<char*> argv;
    for (QByteArray& arg : storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStorage;
    for (const QString& entry : dir.environment().toStringList())
        envStorage.push_back(entry.toUtf8());
    std::vector<char*> envp;
    for (QByteArray& entry : envStorage)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    // The child changes into the test folder, so relative paths in args resolve there.
    const QByteArray folder = QFile::encodeName(dir.path());

    TerminalRun run;
    int master = -1;
    // forkpty gives the child a new terminal as its standard streams and gives the test the master
    // side. If it fails, run keeps exit code -1.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return run;
    if (pid == 0) {
        // Exit status 127 tells the parent that chdir or execve failed.
        if (::chdir(folder.constData()) == 0)
            ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // Reads what the terminal shows until wanted appears (or the program ends).
    const auto readUntil = [&](const QByteArray& wanted) {
        // An empty wanted reads until the program closes the terminal or 20 seconds pass with
        // nothing to read. Otherwise reading stops as soon as wanted appears anywhere on the
        // screen so far.
        while (wanted.isEmpty() || !run.screen.contains(wanted)) {
            pollfd p{master, POLLIN, 0};
            // A timeout or poll error ends the wait quietly; the later checks on the screen and
            // the exit code report the failure.
            if (::poll(&p, 1, 20'000) <= 0)
                return;
            char buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                return; // EIO: the program has closed the terminal
            run.screen.append(buffer, n);
        }
    };
    // Each answer is typed only after its prompt has shown, so it reaches a program that is
    // already waiting for it, as a user's typing would.
    for (const auto& [prompt, answer] : answers) {
        readUntil(prompt);
        if (atPrompt)
            atPrompt(pid, master);
        // The write's result is ignored; a short or failed write shows up as a wrong screen or
        // exit code.
        [[maybe_unused]] const ssize_t written =
            ::write(master, answer.constData(), size_t(answer.size()));
    }
    // Everything is read before waiting, so a program blocked on a full terminal buffer can still
    // finish.
    readUntil({});
    int status = 0;
    ::waitpid(pid, &status, 0);
    termios settings;
    // The master stays open after the child has exited, so the terminal settings the program left
    // behind can still be read.
    run.echoAtEnd = ::tcgetattr(master, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    ::close(master);
    // A program ended by a signal reports -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the file name, its content, the --key-length text, the key length expected
    // and whether the key goes to a file instead of standard output.
    void fileRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QString>("keyLength"); // "" for the default
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("keyOut");

        QTest::newRow("empty") << "empty" << QByteArray() << "" << 6 << false;
        QTest::newRow("one byte") << "one" << QByteArray("x") << "" << 6 << false;
        QTest::newRow("200 KB, Cyrillic name")
            << QString::fromUtf8("Отчёт за март.bin") << mixedBytes(200'000, 1) << "" << 6 << false;
        QTest::newRow("several blocks, key to a file")
            << "blocks" << mixedBytes(300'001, 2) << "" << 6 << true;
        QTest::newRow("key length 3") << "k3" << mixedBytes(5000, 3) << "3" << 3 << false;
        QTest::newRow("key length 200") << "k200" << mixedBytes(5000, 4) << "200" << 200 << true;
        // Leading zeros in --key-length are read as decimal, so 007 gives a 7-digit key.
        QTest::newRow("key length with leading zeros")
            << "k007" << mixedBytes(100, 7) << "007" << 7 << false;
    }
    void fileRoundTrip()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, plain);
        QFETCH(QString, keyLength);
        QFETCH(int, length);
        QFETCH(bool, keyOut);
        CliDir dir;
        writeFile(dir.path(name), plain);

        QStringList args = {"encrypt", name, name + ".vx"};
        // The default rows pass no --key-length and must get a 6-digit key.
        if (!keyLength.isNull() && !keyLength.isEmpty())
            args << "--key-length" << keyLength;
        if (keyOut)
            args << "--key-out"
                 << "key";
        // Encrypting must succeed and write nothing to standard error.
        const CliResult encrypted = dir.runUnlocked(args);
        CLI_EXPECT(encrypted, 0);
        QVERIFY2(encrypted.err.isEmpty(), encrypted.err.constData());

        // Without --key-out, the key line is all that encrypt writes to standard output.
        const QByteArray keyLine = keyOut ? readFile(dir.path("key")) : encrypted.out;
        QVERIFY2(keyLine.endsWith('\n'), keyLine.constData());
        const QByteArray key = keyLine.chopped(1);
        QVERIFY2(isDigitKey(key, length), key.constData());
        if (keyOut) {
            QVERIFY(encrypted.out.isEmpty());
            // A key written to a file must not be readable by group or others.
            QCOMPARE(QFileInfo(dir.path("key")).permissions() &
                         (QFile::ReadGroup | QFile::ReadOther),
                     QFile::Permissions());
        }
        // The windows' format byte for byte: the transform alone, no header.
        QCOMPARE(readFile(dir.path(name + ".vx")), transformed(plain, key, Direction::Encode));

        // The key goes back exactly as it was written, newline included, so decrypt must accept
        // that form.
        writeFile(dir.path("key.txt"), keyLine);
        const CliResult decrypted =
            dir.runUnlocked({"decrypt", name + ".vx", "restored", "--key-file", "key.txt"});
        CLI_EXPECT(decrypted, 0);
        QVERIFY(decrypted.out.isEmpty());
        // Decrypting to a file writes nothing to standard output.
        QCOMPARE(readFile(dir.path("restored")), plain);
    }

    // Each row gives member names, their contents, and the file names unpack must create. Those
    // names are member numbers padded with zeros to the width of the count: 150 members give 001
    // to 150, 12 give 01 to 12, 3 give 1 to 3.
    void archiveRoundTrip_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<QByteArray>>("members");
        QTest::addColumn<QStringList>("memberFiles");

        QTest::newRow("one empty member")
            << QStringList{"empty"} << QList<QByteArray>{QByteArray()} << QStringList{"1"};
        QTest::newRow("Cyrillic names")
            << strings({"Договор.pdf", "фото 1.jpg", "пусто"})
            << QList<QByteArray>{mixedBytes(70'000, 8), mixedBytes(9, 9), QByteArray()}
            << QStringList{"1", "2", "3"};
        QStringList names, files;
        QList<QByteArray> members;
        for (int i = 1; i <= 150; ++i) {
            names << QStringLiteral("m%1").arg(i);
            // Sizes i × 37 modulo 1000 vary from member to member, and seed 100 + i makes each
            // content different.
            members << mixedBytes(i * 37 % 1000, 100 + i);
            files << QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
        }
        QTest::newRow("150 members") << names << members << files;
        // The 12-member row reuses the first 12 names and contents of the 150.
        names.resize(12);
        members.resize(12);
        files.clear();
        for (int i = 1; i <= 12; ++i)
            files << QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        QTest::newRow("12 members") << names << members << files;
    }
    void archiveRoundTrip()
    {
        QFETCH(QStringList, names);
        QFETCH(QList<QByteArray>, members);
        QFETCH(QStringList, memberFiles);
        CliDir dir;
        for (qsizetype i = 0; i < names.size(); ++i)
            writeFile(dir.path(names[i]), members[i]);

        // Without --key-out, pack prints the key on standard output; by default it has 6 digits.
        const CliResult packed =
            dir.runUnlocked(QStringList{"pack", QString::fromUtf8("архив.vxa")} + names);
        CLI_EXPECT(packed, 0);
        const QByteArray key = packed.out.chopped(1);
        QVERIFY2(isDigitKey(key, 6), packed.out.constData());
        // The archive must match archiveOf for the printed key byte for byte.
        QCOMPARE(readFile(dir.path(QString::fromUtf8("архив.vxa"))), archiveOf(members, key));

        const CliResult listed = dir.runUnlocked({"list", QString::fromUtf8("архив.vxa")});
        CLI_EXPECT(listed, 0);
        // list prints the member count, then one line per member with its number and its size in
        // bytes, separated by a tab.
        QByteArray expectedList = QByteArray::number(members.size()) + '\n';
        for (qsizetype i = 0; i < members.size(); ++i)
            expectedList +=
                QByteArray::number(i + 1) + '\t' + QByteArray::number(members[i].size()) + '\n';
        QCOMPARE(listed.out, expectedList);

        writeFile(dir.path("key"), key + "\n");
        const CliResult unpacked =
            dir.runUnlocked({"unpack", QString::fromUtf8("архив.vxa"), "--key-file", "key",
                             "--output-dir", QString::fromUtf8("вывод")});
        CLI_EXPECT(unpacked, 0);
        const QDir out(dir.path(QString::fromUtf8("вывод")));
        // Only the numbered files may appear in the output folder, sorted by name, and each must
        // hold its member.
        QCOMPARE(out.entryList(QDir::Files, QDir::Name), memberFiles);
        for (qsizetype i = 0; i < members.size(); ++i)
            QCOMPARE(readFile(out.filePath(memberFiles[i])), members[i]);
    }

    // unpack reads its archive once: from standard input or a pipe as from a file, names its
    // members by the width of their count, and leaves nothing when it fails.
    void unpackInOnePass_data()
    {
        QTest::addColumn<QString>("source"); // "-", "pipe" or "file"
        QTest::addColumn<int>("members");
        QTest::newRow("standard input, 3 members") << "-" << 3;
        QTest::newRow("named pipe, 12 members") << "pipe" << 12;
        QTest::newRow("file, 101 members") << "file" << 101;
    }
    void unpackInOnePass()
    {
        QFETCH(QString, source);
        QFETCH(int, members);
        CliDir dir;
        QList<QByteArray> contents;
        // Member sizes are m × 997 modulo 70,000, so the first member is empty.
        for (int m = 0; m < members; ++m)
            contents << mixedBytes(m * 997 % 70'000, 100 + m);
        const QByteArray archive = archiveOf(contents, "405627");
        writeFile(dir.path("key"), "405627\n");
        // Standard input and the pipe are given as the path itself ('-' or 'pipe'); the file case
        // uses arc.
        const QStringList args = {"unpack",       source == "file" ? "arc" : source.toLatin1(),
                                  "--key-file",   "key",
                                  "--output-dir", "out"};
        CliResult result;
        if (source == "file") {
            writeFile(dir.path("arc"), archive);
            result = dir.runUnlocked(args);
        } else if (source == "-") {
            result = dir.runUnlocked(args, archive);
        } else {
            // A named pipe gives its bytes once and cannot seek, so unpack has to read the archive
            // in a single pass.
            QVERIFY(::mkfifo(QFile::encodeName(dir.path("pipe")).constData(), 0600) == 0);
            writeFile(dir.path("source"), archive);
            QProcess writer;
            writer.setWorkingDirectory(dir.path());
            // The writer blocks opening the pipe until unpack opens it for reading, so the writer
            // is started before the run and waited for after it.
            writer.start("sh", {"-c", "cat source > pipe"});
            QVERIFY(writer.waitForStarted());
            result = dir.runUnlocked(args);
            QVERIFY(writer.waitForFinished());
        }
        CLI_EXPECT(result, 0);
        // The width of the expected names is the number of decimal digits in the member count, so
        // 101 gives 3.
        const int width = int(QString::number(members).size());
        QStringList expected;
        for (int m = 1; m <= members; ++m)
            expected << QStringLiteral("%1").arg(m, width, 10, QLatin1Char('0'));
        // Hidden entries are listed too, so any leftover temporary file in the output folder fails
        // the comparison.
        QCOMPARE(
            QDir(dir.path("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            expected);
        for (int m = 1; m <= members; ++m)
            QCOMPARE(readFile(dir.path("out/" + expected[m - 1])), contents[m - 1]);
    }

    void unpackRefusesBeforeReading_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("named");
        QTest::newRow("a member name exists") << QStringList{} << "out/7";
        QTest::newRow("an empty key for bytes") << QStringList{"--force"} << "2";
    }
    // The archive holds an empty member and then two with bytes, so member 1 needs no key and
    // member 2 does. The key file holds only a newline, which is an empty key. Without --force the
    // message must name out/7, already present. With --force it must name 2, the first member that
    // needs a key. Either way nothing may be written or removed.
    void unpackRefusesBeforeReading()
    {
        QFETCH(QStringList, extra);
        QFETCH(QString, named);
        CliDir dir;
        writeFile(dir.path("arc"), archiveOf({"", "bytes", "more"}, "123456"));
        writeFile(dir.path("empty.key"), "\n");
        QDir().mkpath(dir.path("out"));
        writeFile(dir.path("out/7"), "keep");
        // This is taken after every file is in place, so any file unpack creates or leaves shows
        // as a difference.
        const QStringList before = dir.entries();
        const CliResult result = dir.runUnlocked(
            QStringList{"unpack", "arc", "--key-file", "empty.key", "--output-dir", "out"} + extra);
        CLI_EXPECT(result, 1);
        QVERIFY2(result.err.contains(named.toUtf8()), result.err.constData());
        QCOMPARE(dir.entries(), before);
        QCOMPARE(
            QDir(dir.path("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{"7"});
        QCOMPARE(readFile(dir.path("out/7")), QByteArray("keep"));
    }

    // Without --output-dir the members land in the working folder as 1 and 2.
    void unpackIntoTheCurrentFolder()
    {
        CliDir dir;
        writeFile(dir.path("a"), "first");
        writeFile(dir.path("b"), "second");
        const CliResult packed = dir.runUnlocked({"pack", "arc", "a", "b", "--key-out", "k"});
        CLI_EXPECT(packed, 0);
        // Password first, then the key, both from standard input.
        const CliResult unpacked =
            dir.run({"unpack", "arc", "--password-file", "-", "--key-file", "-"},
                    CliPassword.toUtf8() + "\r\n" + readFile(dir.path("k")));
        CLI_EXPECT(unpacked, 0);
        QCOMPARE(readFile(dir.path("1")), QByteArray("first"));
        QCOMPARE(readFile(dir.path("2")), QByteArray("second"));
    }

    void packRefusesAMemberAReaderWouldSplit()
    {
        // With a key of length 3 a byte's shift is 0, or key digit 1 or 2: 81 cases. One
        // six-byte piece per case encodes to "|end|" under that key, so every key drawn meets one.
        QByteArray member;
        for (char d1 = 0; d1 <= 8; ++d1)
            for (char d2 = 0; d2 <= 8; ++d2) {
                // These are the shifts of positions 2, 0, 1, 2, 0, where d1 is the first key digit
                // and d2 the second; subtracting them gives bytes that encode to |end|. The A pads
                // each piece to six bytes, a multiple of 3, so every piece starts at the same key
                // position.
                const char shifts[5] = {d2, 0, d1, d2, 0};
                for (int i = 0; i < 5; ++i)
                    member += char("|end|"[i] - shifts[i]);
                member += 'A';
            }
        CliDir dir;
        writeFile(dir.path("first"), "fine");
        writeFile(dir.path("tricky"), member);
        const QStringList before = dir.entries();
        // With key length 3 there are only 81 digit pairs, all covered by the member, so the
        // refusal does not depend on the key drawn.
        const CliResult result = dir.runUnlocked(
            {"pack", "arc", "first", "tricky", "--key-length", "3", "--key-out", "key"});
        CLI_EXPECT(result, 1);
        QVERIFY2(result.err.contains("tricky"), result.err.constData());
        // Neither the cut-short archive nor its key stays behind.
        QCOMPARE(dir.entries(), before);
    }

    void existingMemberFile_data()
    {
        QTest::addColumn<bool>("force");
        QTest::newRow("without --force") << false;
        QTest::newRow("with --force") << true;
    }
    // Without --force, unpack must refuse before writing any member, even member 1, whose name is
    // free. With --force, both files are written and out/2 is overwritten.
    void existingMemberFile()
    {
        QFETCH(bool, force);
        CliDir dir;
        writeFile(dir.path("a"), "first");
        writeFile(dir.path("b"), "second");
        CLI_EXPECT(dir.runUnlocked({"pack", "arc", "a", "b", "--key-out", "k"}), 0);
        QDir().mkpath(dir.path("out"));
        writeFile(dir.path("out/2"), "keep me");

        QStringList args = {"unpack", "arc", "--key-file", "k", "--output-dir", "out"};
        if (force)
            args << "--force";
        const CliResult result = dir.runUnlocked(args);
        if (force) {
            CLI_EXPECT(result, 0);
            QCOMPARE(readFile(dir.path("out/1")), QByteArray("first"));
            QCOMPARE(readFile(dir.path("out/2")), QByteArray("second"));
        } else {
            CLI_EXPECT(result, 1);
            QVERIFY2(result.err.contains("out/2"), result.err.constData());
            // Refused before the first member was written.
            QVERIFY(!QFileInfo::exists(dir.path("out/1")));
            QCOMPARE(readFile(dir.path("out/2")), QByteArray("keep me"));
        }
    }

    // Each of the five commands is paired with each of six ways the password check fails: a wrong
    // password, an empty or missing password file, no record in the folder, a folder where the
    // record should be, and a record found elsewhere because a relative XDG_DATA_HOME is not used.
    // That makes 30 rows.
    void passwordRefused_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("refusal");

        const QList<QStringList> commands = {
            {"encrypt", "plain", "out"},
            {"decrypt", "plain", "out", "--key-file", "key"},
            {"pack", "out", "plain"},
            {"unpack", "arc", "--key-file", "key", "--output-dir", "out"},
            {"list", "arc"},
        };
        // addRow formats the command's name and the refusal into a unique row name.
        for (const QStringList& command : commands)
            for (const char* refusal :
                 {"wrong password", "empty password file", "missing password file",
                  "missing record", "record is a folder", "relative XDG_DATA_HOME ignored"})
                QTest::addRow("%s, %s", qPrintable(command[0]), refusal)
                    << command << QString::fromLatin1(refusal);
    }
    void passwordRefused()
    {
        QFETCH(QStringList, command);
        QFETCH(QString, refusal);
        CliDir dir;
        writeFile(dir.path("plain"), "secret bytes");
        writeFile(dir.path("key"), "123456\n");
        writeFile(dir.path("arc"), archiveOf({"abc"}, "123456"));

        QString passwordFile = "pw";
        QProcess process;
        QStringList args = command;
        // Each branch sets up one failure; the others leave the folder as CliDir made it.
        if (refusal == "wrong password") {
            writeFile(dir.path("pw"), "9284\n");
        } else if (refusal == "empty password file") {
            writeFile(dir.path("pw"), "");
        } else if (refusal == "missing password file") {
            passwordFile = "no such file";
        } else if (refusal == "missing record") {
            // md5 in the test folder serves as the record here; removing it leaves nothing to
            // check the password against.
            QFile::remove(dir.path("md5"));
        } else if (refusal == "record is a folder") {
            QFile::remove(dir.path("md5"));
            QDir().mkpath(dir.path("md5"));
        }
        args << "--password-file" << passwordFile;
        // The XDG row sets its environment after prepare, starting from the folder's environment
        // and adding the relative XDG_DATA_HOME.
        dir.prepare(process, args);
        if (refusal == "relative XDG_DATA_HOME ignored") {
            // The installed program's record of another password wins over md5 here.
            QDir().mkpath(dir.path("home/.local/share/vexlock"));
            writeFile(dir.path("home/.local/share/vexlock/md5"), recordOf("other"));
            QProcessEnvironment env = dir.environment();
            env.insert("XDG_DATA_HOME", "relative");
            process.setProcessEnvironment(env);
        }
        const QStringList before = dir.entries();
        process.start();
        // Standard input is closed at once, so no run can hang waiting for input.
        process.closeWriteChannel();
        const CliResult result = CliDir::finish(process);

        // Exit code 3 is the refusal: nothing reaches standard output, no file is created and the
        // source is untouched.
        CLI_EXPECT(result, 3);
        QVERIFY(result.out.isEmpty());
        QCOMPARE(dir.entries(), before);
        QCOMPARE(readFile(dir.path("plain")), QByteArray("secret bytes"));
    }

    // Each row gives XDG_DATA_HOME (with '@' replaced by the test folder's path, '-' leaving it
    // unset), the folder holding a record of the password home, the password typed and the exit
    // code. A record under home/.local/share or $XDG_DATA_HOME wins over md5 in the test folder,
    // which counts only when no such record exists.
    void recordOfTheInstalledProgram_data()
    {
        QTest::addColumn<QString>("xdg"); // "-" leaves it unset
        QTest::addColumn<QString>("recordFolder");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("home record wins") << "-"
                                          << "home/.local/share/vexlock"
                                          << "home" << 0;
        QTest::newRow("home record, md5 here ignored")
            << "-"
            << "home/.local/share/vexlock" << CliPassword << 3;
        // @/data becomes an absolute path, unlike the relative one that passwordRefused expects to
        // be ignored.
        QTest::newRow("XDG_DATA_HOME record") << "@/data"
                                              << "data/vexlock"
                                              << "home" << 0;
        QTest::newRow("no installed record: md5 here") << "-"
                                                       << "" << CliPassword << 0;
    }
    void recordOfTheInstalledProgram()
    {
        QFETCH(QString, xdg);
        QFETCH(QString, recordFolder);
        QFETCH(QString, password);
        QFETCH(int, exitCode);
        CliDir dir;
        writeFile(dir.path("plain"), "bytes");
        if (!recordFolder.isEmpty()) {
            QDir().mkpath(dir.path(recordFolder));
            writeFile(dir.path(recordFolder + "/md5"), recordOf("home"));
        }
        writeFile(dir.path("pw"), password.toUtf8());
        QProcess process;
        dir.prepare(process, {"encrypt", "plain", "out", "--password-file", "pw"});
        QProcessEnvironment env = dir.environment();
        if (xdg != "-")
            env.insert("XDG_DATA_HOME", QString(xdg).replace("@", dir.path()));
        process.setProcessEnvironment(env);
        process.start();
        const CliResult result = CliDir::finish(process);
        CLI_EXPECT(result, exitCode);
        // The output must exist exactly when encrypting succeeded.
        QCOMPARE(QFileInfo::exists(dir.path("out")), exitCode == 0);

        // --record names it outright.
        writeFile(dir.path("elsewhere"), recordOf(password));
        // In every row --record points at a record of the password typed, so this run succeeds
        // even where the installed record refused.
        CLI_EXPECT(
            dir.run({"encrypt", "plain", "out2", "--password-file", "pw", "--record", "elsewhere"}),
            0);
    }

    // Each step that writes a file is given, as that file, another name for the source x, and
    // every such step must be refused. The aliases are the absolute path, ./x, a detour through
    // folder a, a doubled slash, a symbolic link to x, x reached through a link to the folder, and
    // a hard link. Unpack gets only the two link rows, with the member file being the archive
    // itself.
    void sourceAliasRefused_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("alias");
        const QStringList steps = {"encrypt destination", "decrypt destination", "encrypt key file",
                                   "pack archive",        "pack later member",   "pack key file"};
        // "@" stands for the folder's absolute path.
        const QStringList aliases = {"@/x", "./x", "a/../x", "@//x", "link", "here/x", "hard"};
        for (const QString& step : steps)
            for (const QString& alias : aliases)
                QTest::newRow(qPrintable(step + ", " + alias)) << step << alias;
        for (const QString alias : {"link", "hard"})
            QTest::newRow(qPrintable("unpack member, " + alias)) << "unpack member" << alias;
    }
    void sourceAliasRefused()
    {
        QFETCH(QString, step);
        QFETCH(QString, alias);
        CliDir dir;
        QDir().mkpath(dir.path("a"));
        // The unpack rows need a real archive as x; the other rows use 150,000 random bytes.
        const QByteArray original =
            step == "unpack member" ? archiveOf({"abc"}, "123456") : mixedBytes(150'000, 11);
        writeFile(dir.path("x"), original);
        writeFile(dir.path("other"), "other");
        writeFile(dir.path("key"), "123456\n");
        // The relative link target x resolves inside the folder, and here points at the folder
        // itself, so here/x is x.
        QVERIFY(QFile::link("x", dir.path("link")));
        QVERIFY(QFile::link(".", dir.path("here")));
        QVERIFY(::link(QFile::encodeName(dir.path("x")).constData(),
                       QFile::encodeName(dir.path("hard")).constData()) == 0);
        const QString aliasText = QString(alias).replace("@", dir.path());

        QStringList args;
        // In the pack rows, the archive is an alias of member x, a later member is an alias of the
        // archive x, or the key file is an alias of member x.
        if (step == "encrypt destination")
            args = {"encrypt", "x", aliasText};
        else if (step == "decrypt destination")
            args = {"decrypt", "x", aliasText, "--key-file", "key"};
        else if (step == "encrypt key file")
            args = {"encrypt", "x", "out", "--key-out", aliasText};
        else if (step == "pack archive")
            args = {"pack", aliasText, "x"};
        else if (step == "pack later member")
            args = {"pack", "x", "other", aliasText};
        else if (step == "pack key file")
            args = {"pack", "out", "other", "x", "--key-out", aliasText};
        else {
            // A member file that is the archive under another name.
            QDir().mkpath(dir.path("o"));
            if (alias == "link")
                QVERIFY(QFile::link(dir.path("x"), dir.path("o/1")));
            else
                QVERIFY(::link(QFile::encodeName(dir.path("x")).constData(),
                               QFile::encodeName(dir.path("o/1")).constData()) == 0);
            // --force allows overwriting o/1, so only the alias check can stop the write.
            args = {"unpack", "x", "--key-file", "key", "--output-dir", "o", "--force"};
        }
        const QStringList before = dir.entries();
        const CliResult result = dir.runUnlocked(args);
        // Exit code 1, x unchanged, no file created or removed, and nothing on standard output.
        CLI_EXPECT(result, 1);
        QCOMPARE(readFile(dir.path("x")), original);
        QCOMPARE(dir.entries(), before);
        QVERIFY(result.out.isEmpty());
    }

    // In these rows a standard stream is the file x: input comes from x while x is the
    // destination, or output is appended to x while x is the source.
    void standardStreamAliasRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("inputIsX");
        QTest::newRow("standard input is the destination")
            << QStringList{"encrypt", "-", "x", "--key-out", "k"} << true;
        QTest::newRow("standard output appends to the source")
            << QStringList{"encrypt", "x", "-", "--key-out", "k"} << false;
        QTest::newRow("decrypt: standard input is the destination")
            << QStringList{"decrypt", "-", "./x", "--key-file", "key"} << true;
    }
    void standardStreamAliasRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, inputIsX);
        CliDir dir;
        const QByteArray original = mixedBytes(100'000, 12);
        writeFile(dir.path("x"), original);
        writeFile(dir.path("key"), "123456\n");
        QProcess process;
        dir.prepare(process, args + QStringList{"--password-file", "pw"});
        // Appending keeps x's content, so an unchanged x shows that nothing was written through
        // standard output.
        if (inputIsX)
            process.setStandardInputFile(dir.path("x"));
        else
            process.setStandardOutputFile(dir.path("x"), QIODevice::Append);
        process.start();
        const CliResult result = CliDir::finish(process);
        CLI_EXPECT(result, 1);
        QCOMPARE(readFile(dir.path("x")), original);
        // The refusal comes before the key file is created.
        QVERIFY(!QFileInfo::exists(dir.path("k")));
    }

    // /dev/full can be opened but fails every write for lack of space. Each row names the target
    // the error must mention, with standard output named the way the messages name it.
    void fullDisk_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("stdoutFull");
        QTest::addColumn<QString>("named");
        QTest::newRow("encrypt") << QStringList{"encrypt", "plain", "/dev/full"} << false
                                 << "/dev/full";
        QTest::newRow("decrypt") << QStringList{"decrypt", "plain", "/dev/full", "--key-file",
                                                "key"}
                                 << false << "/dev/full";
        QTest::newRow("encrypt, key file")
            << QStringList{"encrypt", "plain", "out", "--key-out", "/dev/full"} << false
            << "/dev/full";
        QTest::newRow("encrypt, key to standard output")
            << QStringList{"encrypt", "plain", "out"} << true
            << QString::fromUtf8("стандартный вывод");
        QTest::newRow("decrypt to standard output")
            << QStringList{"decrypt", "plain", "-", "--key-file", "key"} << true
            << QString::fromUtf8("стандартный вывод");
        QTest::newRow("pack") << QStringList{"pack", "/dev/full", "plain"} << false << "/dev/full";
        QTest::newRow("list") << QStringList{"list", "arc"} << true
                              << QString::fromUtf8("стандартный вывод");
        QTest::newRow("unpack") << QStringList{"unpack",       "arc", "--key-file", "key",
                                               "--output-dir", "o",   "--force"}
                                << false << "o/1";
    }
    void fullDisk()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, stdoutFull);
        QFETCH(QString, named);
        CliDir dir;
        writeFile(dir.path("plain"), mixedBytes(200'000, 13));
        writeFile(dir.path("key"), "123456\n");
        writeFile(dir.path("arc"), archiveOf({mixedBytes(1000, 14)}, "123456"));
        QDir().mkpath(dir.path("o"));
        // For unpack, o/1 is a link to /dev/full, and --force lets unpack write through it.
        QVERIFY(QFile::link("/dev/full", dir.path("o/1")));
        const QStringList before = dir.entries();

        // The stdout rows send standard output to /dev/full; the others keep the default streams.
        const CliResult result =
            dir.runWith(args + QStringList{"--password-file", "pw"},
                        stdoutFull ? CliStreams::outputTo("/dev/full") : CliStreams());
        CLI_EXPECT(result, 1);
        QVERIFY2(result.err.contains(named.toUtf8()), result.err.constData());
        // Nothing half-written stays behind.
        QCOMPARE(dir.entries(), before);
    }

    // With '-' as both source and destination, the key must go to a file, so standard output holds
    // only the encrypted bytes.
    void pipesOnBothSides()
    {
        CliDir dir;
        const QByteArray plain = mixedBytes(500'000, 15);
        const CliResult encrypted =
            dir.runUnlocked({"encrypt", "-", "-", "--key-out", "key"}, plain);
        CLI_EXPECT(encrypted, 0);
        // The key file's last byte is the newline, which is cut off.
        const QByteArray key = readFile(dir.path("key")).chopped(1);
        QCOMPARE(encrypted.out, transformed(plain, key, Direction::Encode));

        // One program's output is the other's input.
        QProcess first, second;
        dir.prepare(first, {"decrypt", "-", "-", "--key-file", "key", "--password-file", "pw"});
        dir.prepare(second,
                    {"encrypt", "-", "again", "--key-out", "key2", "--password-file", "pw"});
        // first's standard output feeds second's input, and closing first's input lets both
        // finish.
        first.setStandardOutputProcess(&second);
        first.start();
        second.start();
        first.write(encrypted.out);
        first.closeWriteChannel();
        CLI_EXPECT(CliDir::finish(first), 0);
        CLI_EXPECT(CliDir::finish(second), 0);
        const QByteArray key2 = readFile(dir.path("key2")).chopped(1);
        QCOMPARE(readFile(dir.path("again")), transformed(plain, key2, Direction::Encode));
    }

    // head -c 10 exits after ten bytes, closing the pipe while most of the 4,000,000 decrypted
    // bytes are still to come.
    void closedPipeIsAnError()
    {
        CliDir dir;
        writeFile(dir.path("plain"), mixedBytes(4'000'000, 16));
        writeFile(dir.path("key"), "123456\n");
        QProcess cli, reader;
        dir.prepare(cli, {"decrypt", "plain", "-", "--key-file", "key", "--password-file", "pw"});
        reader.setProgram("head");
        reader.setArguments({"-c", "10"});
        cli.setStandardOutputProcess(&reader);
        // The reader starts first, so the pipe already has a reader when the program writes.
        reader.start();
        cli.start();
        const CliResult result = CliDir::finish(cli);
        reader.waitForFinished();
        // The program must exit with code 1 and a message naming standard output.
        CLI_EXPECT(result, 1);
        QVERIFY2(result.err.contains(QString::fromUtf8("стандартный вывод").toUtf8()),
                 result.err.constData());
    }

    // Every row is a usage error: exit code 2, nothing on standard output, a message on standard
    // error and no file touched.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("unknown command") << QStringList{"crypt", "a", "b"};
        QTest::newRow("missing destination") << QStringList{"encrypt", "plain"};
        QTest::newRow("extra path") << QStringList{"decrypt", "plain", "b", "c"};
        QTest::newRow("pack without files") << QStringList{"pack", "arc"};
        // An empty argument is no file's name: refused, not looked for.
        QTest::newRow("empty source") << QStringList{"encrypt", "", "b"};
        QTest::newRow("empty destination") << QStringList{"decrypt", "plain", ""};
        QTest::newRow("empty member") << QStringList{"pack", "arc2", "plain", ""};
        QTest::newRow("empty archive to unpack") << QStringList{"unpack", ""};
        QTest::newRow("empty archive to list") << QStringList{"list", ""};
        QTest::newRow("unknown option") << QStringList{"encrypt", "plain", "b", "--key", "123"};
        QTest::newRow("option of another command")
            << QStringList{"encrypt", "plain", "b", "--key-file", "k"};
        QTest::newRow("force on list") << QStringList{"list", "arc", "--force"};
        QTest::newRow("option twice")
            << QStringList{"encrypt", "plain", "b", "--key-length", "6", "--key-length", "7"};
        QTest::newRow("option without value") << QStringList{"encrypt", "plain", "b", "--key-out"};
        QTest::newRow("flag with a value") << QStringList{"list", "arc", "--quiet=yes"};
        QTest::newRow("standard output without --key-out") << QStringList{"encrypt", "plain", "-"};
        QTest::newRow("archive on standard output") << QStringList{"pack", "-", "plain"};
        QTest::newRow("member from standard input") << QStringList{"pack", "arc2", "-"};
        QTest::newRow("listed archive from standard input") << QStringList{"list", "-"};
        QTest::newRow("archive and key from standard input")
            << QStringList{"unpack", "-", "--key-file", "-"};
        QTest::newRow("standard input twice")
            << QStringList{"decrypt", "-", "b", "--key-file", "-"};
        QTest::newRow("password and source from standard input")
            << QStringList{"encrypt", "-", "b", "--password-file", "-"};
        QTest::newRow("key from the command line")
            << QStringList{"decrypt", "plain", "b", "--key=123456"};
        QTest::newRow("key to standard output by name")
            << QStringList{"encrypt", "plain", "b", "--key-out", "-"};
        // With no terminal a key cannot be asked for, and decrypt gets no --key-file here.
        QTest::newRow("key asked with no terminal") << QStringList{"decrypt", "plain", "b"};
        // A key length is a whole number from 3 to 200: a typo must not make a weak key.
        for (const char* length : {"201", "2", "0", "abc", "1O", " 6", "6 ", "+6", "-6", "", "6.0"})
            QTest::addRow("key length \"%s\"", length)
                << QStringList{"encrypt", "plain", "b", "--key-length", length};
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        CliDir dir;
        writeFile(dir.path("plain"), "bytes");
        writeFile(dir.path("arc"), archiveOf({"abc"}, "123456"));
        const QStringList before = dir.entries();
        CliStreams streams;
        streams.noTerminal = true;
        // The password file is added to every row except the empty one, which must stay empty;
        // noTerminal keeps the program from finding a terminal to prompt on.
        const CliResult result = dir.runWith(
            args.isEmpty() ? args : args + QStringList{"--password-file", "pw"}, streams);
        CLI_EXPECT(result, 2);
        QVERIFY(result.out.isEmpty());
        QVERIFY(!result.err.isEmpty());
        QCOMPARE(dir.entries(), before);
    }

    // The general help must name every command and option as well as exit code 130.
    void helpAndVersion()
    {
        CliDir dir;
        const CliResult help = dir.run({"--help"});
        CLI_EXPECT(help, 0);
        for (const char* text :
             {"encrypt", "decrypt", "pack", "unpack", "list", "--key-length", "--key-out",
              "--key-file", "--output-dir", "--force", "--record", "--password-file", "--quiet",
              "Коды выхода", "130", "Не для секретов", "БЕЗОПАСНОСТЬ в man vexlock-cli"})
            QVERIFY2(help.out.contains(text), text);
        const CliResult version = dir.run({"--version"});
        CLI_EXPECT(version, 0);
        // The version line starts with the program's name.
        QVERIFY(version.out.startsWith("vexlock-cli 2."));
    }

    // A core dump would hold the password and the key in the clear: the program allows none,
    // whatever limit it was started with.
    void dumpsNoCore()
    {
        CliDir dir;
        // The source is a named pipe with no writer, so the program blocks opening it and stays
        // alive while its limits are read.
        QVERIFY(::mkfifo(QFile::encodeName(dir.path("pipe")).constData(), 0600) == 0);
        writeFile(dir.path("key"), "123456\n");
        QProcess process;
        dir.prepare(process, {});
        process.setProgram("sh");
        // The shell raises the core limit and then execs the program in its own process, so
        // processId names the program; $0 is CliPath.
        process.setArguments({"-c",
                              "ulimit -c unlimited; exec \"$0\" decrypt pipe out --key-file key "
                              "--password-file pw",
                              CliPath});
        process.start();
        QVERIFY(process.waitForStarted());
        const QString limits = QStringLiteral("/proc/%1/limits").arg(process.processId());
        QByteArray line;
        const auto coreLimit = [&] {
            for (const QByteArray& l : readFile(limits).split('\n'))
                if (l.startsWith("Max core file size"))
                    return l;
            return QByteArray();
        };
        // The soft-limit column reads 0 once the program has lowered it; the check polls for up to
        // 60 seconds.
        QTRY_VERIFY_WITH_TIMEOUT((line = coreLimit()).contains(" 0 "), 60'000);
        // The program is still blocked on the pipe, so it has to be killed.
        process.kill();
        process.waitForFinished();
    }

    // Each command's help holds its own usage and options alone, asked for either way.
    void helpPerCommand_data()
    {
        // Each row gives a command, the options its help must list, and options of other commands
        // it must not list.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("own");
        QTest::addColumn<QStringList>("others");
        const QStringList common = {"--record", "--password-file", "--quiet"};
        QTest::newRow("encrypt") << "encrypt"
                                 << common + QStringList{"--key-length", "--key-out", "--force"}
                                 << QStringList{"--key-file", "--output-dir"};
        QTest::newRow("decrypt") << "decrypt" << common + QStringList{"--key-file", "--force"}
                                 << QStringList{"--key-length", "--key-out", "--output-dir"};
        QTest::newRow("pack") << "pack"
                              << common + QStringList{"--key-length", "--key-out", "--force"}
                              << QStringList{"--key-file", "--output-dir"};
        QTest::newRow("unpack") << "unpack"
                                << common + QStringList{"--key-file", "--output-dir", "--force"}
                                << QStringList{"--key-length", "--key-out"};
        QTest::newRow("list") << "list" << common
                              << QStringList{"--key-file", "--key-out", "--force"};
    }
    void helpPerCommand()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, own);
        QFETCH(QStringList, others);
        CliDir dir;
        QProcessEnvironment english = dir.environment();
        // LC_ALL=C gives English help, so the usage line can be matched.
        english.insert("LC_ALL", "C");
        // Help is asked for three ways: the command followed by --help, help followed by the
        // command, and -h followed by it.
        for (const QStringList& args : {QStringList{command, "--help"},
                                        QStringList{"help", command}, QStringList{"-h", command}}) {
            const CliResult help = dir.runIn(english, args);
            CLI_EXPECT(help, 0);
            QVERIFY2(help.out.startsWith("Usage: vexlock-cli [options] " + command.toUtf8()),
                     help.out.constData());
            for (const QString& option : own)
                QVERIFY2(help.out.contains(option.toUtf8()), qPrintable(option));
            for (const QString& option : others)
                QVERIFY2(!help.out.contains(option.toUtf8()), qPrintable(option));
        }
    }

    // Options of every command before or after it, short forms, and the usual refusals.
    void optionsAnywhere()
    {
        CliDir dir;
        writeFile(dir.path("plain"), "plain");
        writeFile(dir.path("old.vx"), "old");
        // Options go before the command, the short -q is used, and --key-out comes after the
        // paths.
        CLI_EXPECT(dir.run({"--password-file", "pw", "-q", "encrypt", "plain", "a.vx", "--key-out",
                            "a.key"}),
                   0);
        // -fq combines -f and -q. -f lets encrypt overwrite old.vx, and --password-file=pw gives
        // its value after an equals sign.
        CLI_EXPECT(dir.run({"-fq", "encrypt", "plain", "old.vx", "--key-out", "b.key",
                            "--password-file=pw"}),
                   0);
        // old.vx must now hold the new encryption under the key written to b.key.
        QCOMPARE(readFile(dir.path("old.vx")),
                 transformed("plain", readFile(dir.path("b.key")).chopped(1), Direction::Encode));
        const CliResult version = dir.run({"-V"});
        CLI_EXPECT(version, 0);
        QVERIFY(version.out.startsWith("vexlock-cli 2."));
    }

    // English unless the messages locale is Russian; a C or POSIX locale is always English.
    void languageFollowsTheLocale_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<bool>("russian");
        QTest::newRow("C") << QStringList{"LC_ALL=C"} << false;
        QTest::newRow("C, though LANGUAGE is Russian")
            << QStringList{"LC_ALL=C", "LANGUAGE=ru"} << false;
        QTest::newRow("POSIX messages")
            << QStringList{"LANG=ru_RU.UTF-8", "LC_MESSAGES=POSIX"} << false;
        QTest::newRow("C.UTF-8") << QStringList{"LANG=C.UTF-8"} << false;
        QTest::newRow("German") << QStringList{"LANG=de_DE.UTF-8"} << false;
        QTest::newRow("ru_RU") << QStringList{"LC_ALL=ru_RU.UTF-8"} << true;
        QTest::newRow("LANG ru_RU") << QStringList{"LANG=ru_RU.UTF-8"} << true;
        QTest::newRow("LANGUAGE first Russian")
            << QStringList{"LANG=en_US.UTF-8", "LANGUAGE=ru:en"} << true;
        QTest::newRow("LANGUAGE first English")
            << QStringList{"LANG=ru_RU.UTF-8", "LANGUAGE=en:ru"} << false;
    }
    void languageFollowsTheLocale()
    {
        QFETCH(QStringList, environment);
        QFETCH(bool, russian);
        CliDir dir;
        QProcessEnvironment env = dir.environment();
        // The locale variables from the folder's environment are removed first, so only each row's
        // settings decide.
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
            env.remove(name);
        for (const QString& entry : environment)
            env.insert(entry.section('=', 0, 0), entry.section('=', 1));
        const auto run = [&](const QStringList& args) { return dir.runIn(env, args); };
        // The command line's own messages, the system's reason and the parser's text.
        const CliResult missing = run({"encrypt", "missing", "out", "--password-file", "pw"});
        CLI_EXPECT(missing, 1);
        // The whole message is compared, so both the program's wording and the system's reason for
        // the missing file must be in the row's language.
        const QByteArray expected =
            russian ? QString::fromUtf8("vexlock-cli: не удалось открыть для чтения 'missing': "
                                        "нет такого файла или папки\n")
                          .toUtf8()
                    : QByteArray("vexlock-cli: cannot open 'missing' for reading: no such file or "
                                 "folder\n");
        QCOMPARE(missing.err, expected);
        const CliResult unknown = run({"encrypt", "a", "b", "--bogus"});
        CLI_EXPECT(unknown, 2);
        const QByteArray option = russian
                                      ? QString::fromUtf8("неизвестный параметр '--bogus'").toUtf8()
                                      : QByteArray("unknown option '--bogus'");
        QVERIFY2(unknown.err.contains(option), unknown.err.constData());
        // --quiet=yes is refused by the option parser, whose text must follow the same language.
        const CliResult value = run({"list", "a", "--quiet=yes"});
        CLI_EXPECT(value, 2);
        const QByteArray parser = russian ? QString::fromUtf8("Неожиданное значение после").toUtf8()
                                          : QByteArray("Unexpected value after");
        QVERIFY2(value.err.contains(parser), value.err.constData());
        const CliResult help = run({"--help"});
        // The help must be in the same language as the messages.
        QCOMPARE(help.out.contains(QString::fromUtf8("Коды выхода").toUtf8()), russian);
        QCOMPARE(help.out.contains("Exit status"), !russian);
        QCOMPARE(help.out.contains("See SECURITY in man vexlock-cli"), !russian);
    }

    // Bytes are not written to a terminal under any name, unless asked to.
    void outputToATerminalRefused_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<bool>("force");
        QTest::newRow("-") << "-" << false;
        QTest::newRow("/dev/tty") << "/dev/tty" << false;
        QTest::newRow("-, --force") << "-" << true;
    }
    // runOnTerminal puts standard output on a terminal, so '-' is a terminal, and so is /dev/tty.
    void outputToATerminalRefused()
    {
        QFETCH(QString, destination);
        QFETCH(bool, force);
        CliDir dir;
        const QByteArray plain = "Readable words";
        writeFile(dir.path("enc"), transformed(plain, "739164", Direction::Encode));
        writeFile(dir.path("key"), "739164\n");
        QStringList args = {"decrypt",         "enc", destination, "--key-file", "key",
                            "--password-file", "pw"};
        if (force)
            args << "--force";
        const TerminalRun run = runOnTerminal(dir, args, {});
        // A refusal is a usage error with exit code 2 and a hint at --force; with --force the
        // plain text shows on the screen.
        QCOMPARE(run.exitCode, force ? 0 : 2);
        QCOMPARE(run.screen.contains(plain), force);
        if (!force)
            QVERIFY2(run.screen.contains("--force"), run.screen.constData());
    }

    // A key shown on a terminal comes with a word on standard error; standard output still
    // carries the key alone.
    void keyOnATerminalIsExplained()
    {
        CliDir dir;
        writeFile(dir.path("plain"), "plain");
        // On a terminal both streams share the screen, which must hold the word telling the user
        // to save the key.
        const TerminalRun run =
            runOnTerminal(dir, {"encrypt", "plain", "p.vx", "--password-file", "pw"}, {});
        QVERIFY2(run.exitCode == 0, run.screen.constData());
        QVERIFY2(run.screen.contains(QString::fromUtf8("сохраните").toUtf8()),
                 run.screen.constData());
        // Through a pipe, standard output carries only the key line and standard error stays
        // empty.
        const CliResult piped = dir.runUnlocked({"encrypt", "plain", "q.vx"});
        CLI_EXPECT(piped, 0);
        QVERIFY(isDigitKey(piped.out.chopped(1), 6));
        QVERIFY(piped.err.isEmpty());
    }

    void notAnArchive_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("list") << "list";
        QTest::newRow("unpack") << "unpack";
    }
    // A file with no separator is not an archive for list or unpack: the command exits with code
    // 1, says no archive was found and creates no file.
    void notAnArchive()
    {
        QFETCH(QString, command);
        CliDir dir;
        writeFile(dir.path("plain"), "no separator here");
        writeFile(dir.path("key"), "123456\n");
        QStringList args = {command, "plain"};
        if (command == "unpack")
            args << "--key-file"
                 << "key";
        const QStringList before = dir.entries();
        const CliResult result = dir.runUnlocked(args);
        CLI_EXPECT(result, 1);
        // The message is matched in the folder's default language.
        QVERIFY(result.err.contains(QString::fromUtf8("архив не найден").toUtf8()));
        QCOMPARE(dir.entries(), before);
    }

    // The archive is member 1 (500 bytes), a five-byte separator, member 2 (700 bytes) and a
    // closing separator, 1210 bytes in all. bytesAfter counts what follows the last whole
    // separator: cutting 1 leaves 700 + 4, cutting 5 leaves 700, cutting 300 leaves 405, and
    // cutting 704 leaves 1.
    void archiveCutShort_data()
    {
        QTest::addColumn<int>("cut");           // bytes cut off the end of a two-member archive
        QTest::addColumn<bool>("fromAPipe");    // unpack reads it from standard input
        QTest::addColumn<qint64>("bytesAfter"); // the bytes after the last separator
        const qint64 second = 700;
        for (const bool pipe : {false, true}) {
            const char* from = pipe ? "pipe" : "file";
            QTest::addRow("%s, one byte of the separator gone", from) << 1 << pipe << second + 4;
            QTest::addRow("%s, the separator gone", from) << 5 << pipe << second;
            QTest::addRow("%s, into the member", from) << 300 << pipe << second + 5 - 300;
            QTest::addRow("%s, one byte of the member left", from)
                << int(second + 4) << pipe << qint64(1);
        }
    }
    void archiveCutShort()
    {
        QFETCH(int, cut);
        QFETCH(bool, fromAPipe);
        QFETCH(qint64, bytesAfter);
        CliDir dir;
        const QByteArray whole = archiveOf({randomBytes(500, 34), randomBytes(700, 35)}, "123456");
        // The cut removes bytes from the end, as a copy or download that stopped early would.
        const QByteArray cutShort = whole.chopped(cut);
        // A name that reads as places for the message's numbers.
        const QString archive = QStringLiteral("a%1%2.vxa");
        writeFile(dir.path(archive), cutShort);
        writeFile(dir.path("key"), "123456\n");
        QDir().mkpath(dir.path("o"));

        // The cut-short bytes are fed through standard input in the pipe rows and read from the
        // named file in the others.
        const CliResult unpacked =
            fromAPipe
                ? dir.runUnlocked({"unpack", "-", "--key-file", "key", "--output-dir", "o"},
                                  cutShort)
                : dir.runUnlocked({"unpack", archive, "--key-file", "key", "--output-dir", "o"});
        CLI_EXPECT(unpacked, 1);
        const QByteArray said =
            QString::fromUtf8("архив обрывается: после файла № 1 идут ещё %1 Б без разделителя")
                .arg(bytesAfter)
                .toUtf8();
        QVERIFY2(unpacked.err.contains(said), unpacked.err.constData());
        // Only the file case requires the message to start with the archive's quoted name, its %1
        // and %2 shown literally.
        if (!fromAPipe)
            QVERIFY2(unpacked.err.startsWith("vexlock-cli: 'a%1%2.vxa': "),
                     unpacked.err.constData());
        // Unpack must leave the output folder empty, without even the complete first member.
        QVERIFY(
            QDir(dir.path("o"))
                .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));

        // The whole members, then the failure.
        const CliResult listed = dir.runUnlocked({"list", archive});
        CLI_EXPECT(listed, 1);
        // list prints the complete first member before reporting the cut.
        QCOMPARE(listed.out, QByteArray("1\n1\t500\n"));
        QVERIFY2(listed.err.contains(said), listed.err.constData());
        QVERIFY2(listed.err.startsWith("vexlock-cli: 'a%1%2.vxa': "), listed.err.constData());
    }

    // The format has no end mark: a cut right after a separator leaves a shorter archive.
    void cutAfterASeparatorIsAShorterArchive()
    {
        CliDir dir;
        const QByteArray first = randomBytes(500, 36);
        const QByteArray whole = archiveOf({first, randomBytes(700, 37)}, "123456");
        // 500 bytes of member 1 plus its 5-byte separator make a whole one-member archive.
        writeFile(dir.path("a.vxa"), whole.left(500 + 5));
        writeFile(dir.path("key"), "123456\n");
        CLI_EXPECT(dir.runUnlocked({"unpack", "a.vxa", "--key-file", "key", "--output-dir", "o"}),
                   0);
        QCOMPARE(readFile(dir.path("o/1")), first);
    }

    void emptyKeyRefusedForBytes()
    {
        CliDir dir;
        writeFile(dir.path("plain"), "bytes");
        writeFile(dir.path("empty"), "");
        writeFile(dir.path("nokey"), "\n");
        const QStringList before = dir.entries();
        // nokey holds an empty key, which is refused for a source with bytes; nothing may be
        // written.
        CLI_EXPECT(dir.runUnlocked({"decrypt", "plain", "out", "--key-file", "nokey"}), 1);
        QCOMPARE(dir.entries(), before);
        // An empty source needs no key.
        CLI_EXPECT(dir.runUnlocked({"decrypt", "empty", "out", "--key-file", "nokey"}), 0);
        // The empty source decrypts to an empty file.
        QCOMPARE(readFile(dir.path("out")), QByteArray());
    }

    // Asked on the terminal, or read from standard input when that is the terminal: prompted,
    // and never echoed.
    void asksOnTheTerminalWithoutEcho_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("asked on the terminal") << QStringList{};
        QTest::newRow("'-' on a terminal")
            << QStringList{"--password-file", "-", "--key-file", "-"};
        QTest::newRow("/dev/tty named")
            << QStringList{"--password-file", "/dev/tty", "--key-file", "/dev/tty"};
    }
    void asksOnTheTerminalWithoutEcho()
    {
        QFETCH(QStringList, options);
        CliDir dir;
        const QByteArray plain = mixedBytes(10'000, 18);
        writeFile(dir.path("enc"), transformed(plain, "739164", Direction::Encode));
        // Each prompt is matched in the folder's default language, and each answer is typed only
        // after its prompt shows.
        const TerminalRun run =
            runOnTerminal(dir, QStringList{"decrypt", "enc", "out"} + options,
                          {{QString::fromUtf8("Пароль:").toUtf8(), CliPassword.toUtf8() + "\n"},
                           {QString::fromUtf8("Ключ:").toUtf8(), "739164\n"}});
        QVERIFY2(run.exitCode == 0, run.screen.constData());
        QCOMPARE(readFile(dir.path("out")), plain);
        // Neither answer may appear on the screen, which shows echo was off while each was typed.
        QVERIFY2(!run.screen.contains(CliPassword.toUtf8()), run.screen.constData());
        QVERIFY2(!run.screen.contains("739164"), run.screen.constData());
    }

    // Stopped at the prompt and continued (Ctrl-Z, fg): the shell gives the terminal its echo
    // back while the program is stopped; going on, the program turns it off again, so the
    // answer is never shown. (SIGSTOP: a terminal of the test's own has no job control.)
    void promptStaysWithoutEchoAcrossStopAndContinue()
    {
        CliDir dir;
        writeFile(dir.path("plain"), "plain");
        // Reads the echo flag through the master side, which shares the terminal's settings.
        const auto echoing = [](int master) {
            termios settings;
            return ::tcgetattr(master, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
        };
        bool echoAtPrompt = true;
        bool echoAfterContinue = true;
        const TerminalRun run =
            runOnTerminal(dir, {"encrypt", "plain", "out", "--key-out", "k"},
                          {{QString::fromUtf8("Пароль:").toUtf8(), CliPassword.toUtf8() + "\n"}},
                          [&](pid_t pid, int master) {
                              // Echo must already be off when the prompt shows.
                              echoAtPrompt = echoing(master);
                              ::kill(pid, SIGSTOP);
                              int status = 0;
                              // WUNTRACED reports the stop without reaping the child, so the later
                              // waitpid in runOnTerminal still gets the exit.
                              QCOMPARE(::waitpid(pid, &status, WUNTRACED), pid);
                              QVERIFY(WIFSTOPPED(status));
                              // What the shell does for a stopped job.
                              termios settings;
                              QCOMPARE(::tcgetattr(master, &settings), 0);
                              settings.c_lflag |= ECHO;
                              QCOMPARE(::tcsetattr(master, TCSANOW, &settings), 0);
                              ::kill(pid, SIGCONT);
                              // After SIGCONT the program must turn echo off again by itself
                              // within 60 seconds.
                              QTRY_VERIFY_WITH_TIMEOUT(!echoing(master), 60'000);
                              echoAfterContinue = echoing(master);
                          });
        QVERIFY2(run.exitCode == 0, run.screen.constData());
        QVERIFY(!echoAtPrompt);
        QVERIFY(!echoAfterContinue);
        QVERIFY2(!run.screen.contains(CliPassword.toUtf8()), run.screen.constData());
        QVERIFY(QFileInfo::exists(dir.path("out")));
    }

    void progressOnlyOnATerminal_data()
    {
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<bool>("shown");
        QTest::newRow("terminal") << true << false << true;
        QTest::newRow("terminal, --quiet") << true << true << false;
        QTest::newRow("no terminal") << false << false << false;
    }
    void progressOnlyOnATerminal()
    {
        QFETCH(bool, terminal);
        QFETCH(bool, quiet);
        QFETCH(bool, shown);
        CliDir dir;
        // A step that takes longer than a moment: its input pauses half-way.
        QString command = QStringLiteral("(head -c 3000000 /dev/zero; sleep 1.5; head -c 3000000 "
                                         "/dev/zero) | '%1' encrypt - out --key-out key "
                                         "--password-file pw")
                              .arg(CliPath);
        if (quiet)
            command += " --quiet";
        QProcess process;
        dir.prepare(process, {});
        if (terminal) {
            // script gives the program a terminal for its standard error.
            process.setProgram("script");
            // script runs the command on a terminal of its own: -q drops script's own messages, -f
            // flushes output, -e returns the command's exit status, and the typescript goes to
            // /dev/null.
            process.setArguments({"-qfec", command, "/dev/null"});
        } else {
            process.setProgram("sh");
            process.setArguments({"-c", command});
        }
        process.start();
        process.closeWriteChannel();
        const CliResult result = CliDir::finish(process);
        CLI_EXPECT(result, 0);
        // Under script, everything the terminal showed comes out on script's standard output, so
        // both streams are searched for the rate shown as progress.
        const QByteArray said = result.out + result.err;
        QCOMPARE(said.contains(QString::fromUtf8("МиБ/с").toUtf8()), shown);
        if (!terminal)
            QVERIFY2(result.err.isEmpty(), result.err.constData());
        // 6,000,000 bytes go in and 6,000,000 must come out, with or without progress.
        QCOMPARE(QFileInfo(dir.path("out")).size(), 6'000'000);
    }

    // The expected exit codes are 128 plus the signal number: INT is 2, TERM 15, HUP 1 and QUIT 3.
    void stopSignalAtThePrompt_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("Ctrl-C") << int(SIGINT) << 130;
        QTest::newRow("TERM") << int(SIGTERM) << 143;
        QTest::newRow("HUP") << int(SIGHUP) << 129;
        QTest::newRow("Ctrl-\\") << int(SIGQUIT) << 131;
    }
    // The signal comes as soon as the prompt shows, before the program may wait for the answer.
    void stopSignalAtThePrompt()
    {
        QFETCH(int, signal);
        QFETCH(int, exitCode);
        CliDir dir;
        writeFile(dir.path("plain"), "data");
        // The answer is empty: the signal is sent as soon as the prompt shows and nothing is
        // typed.
        const TerminalRun run = runOnTerminal(dir, {"encrypt", "plain", "out", "--key-out", "k"},
                                              {{QString::fromUtf8("Пароль:").toUtf8(), {}}},
                                              [&](pid_t pid, int) { ::kill(pid, signal); });
        QVERIFY2(run.exitCode == exitCode, run.screen.constData());
        // Echo must be back on after the program ends, and neither the output nor the key file may
        // exist.
        QVERIFY(run.echoAtEnd);
        QVERIFY(!QFileInfo::exists(dir.path("out")));
        QVERIFY(!QFileInfo::exists(dir.path("k")));
    }

    void deadlySignalAtThePromptGivesTheEchoBack_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("USR1") << int(SIGUSR1);
        QTest::newRow("ALRM") << int(SIGALRM);
    }
    // A signal the program does not handle ends it as the default action does, but never with the
    // terminal's echo left off.
    void deadlySignalAtThePromptGivesTheEchoBack()
    {
        QFETCH(int, signal);
        CliDir dir;
        writeFile(dir.path("plain"), "data");
        bool echoAfter = false;
        const TerminalRun run = runOnTerminal(
            dir, {"encrypt", "plain", "out", "--key-out", "k"},
            {{QString::fromUtf8("Пароль:").toUtf8(), {}}}, [&](pid_t pid, int master) {
                ::kill(pid, signal);
                // Once the signal has ended the program, it is either gone or a zombie (state Z in
                // /proc/pid/stat), and it stays unreaped until runOnTerminal waits for it.
                const auto ended = [pid] {
                    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
                    return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
                };
                QTRY_VERIFY_WITH_TIMEOUT(ended(), 60'000);
                termios settings;
                // Echo is read only after the program has died, so it must have been restored
                // before the end.
                echoAfter = ::tcgetattr(master, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
            });
        // -1 means the signal ended the program instead of an exit.
        QVERIFY2(run.exitCode == -1, run.screen.constData());
        QVERIFY(echoAfter);
        QVERIFY(!QFileInfo::exists(dir.path("out")));
    }

    void stopSignalStopsAndCleansUp_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("Ctrl-C") << int(SIGINT) << 130;
        QTest::newRow("TERM") << int(SIGTERM) << 143;
        QTest::newRow("Ctrl-\\") << int(SIGQUIT) << 131;
    }
    void stopSignalStopsAndCleansUp()
    {
        QFETCH(int, signal);
        QFETCH(int, exitCode);
        CliDir dir;
        QProcess process;
        // With source '-', the program keeps reading standard input, which the test leaves open.
        dir.prepare(process, {"encrypt", "-", "out", "--key-out", "key", "--password-file", "pw"});
        // Taken before the start: the program makes its own files before it reads any input.
        const QStringList before = dir.entries();
        process.start();
        QVERIFY(process.waitForStarted());
        // The input stays open: the program waits for more when the signal comes.
        process.write(mixedBytes(1'000'000, 17));
        // The output is written under a name of its own until the step ends.
        const auto allWritten = [&] {
            for (const QString& name : dir.entries())
                if (!before.contains(name) && QFileInfo(dir.path(name)).size() == 1'000'000)
                    return true;
            return false;
        };
        // Waits for a new file of 1,000,000 bytes, so the signal arrives mid-step after all input
        // so far has reached the temporary output.
        QTRY_VERIFY_WITH_TIMEOUT(allWritten(), 60'000);
        ::kill(pid_t(process.processId()), signal);
        const CliResult result = CliDir::finish(process);
        // The exit code is 128 plus the signal number, no out or key file may exist, and the
        // temporary file must be removed.
        CLI_EXPECT(result, exitCode);
        QVERIFY(!QFileInfo::exists(dir.path("out")));
        QVERIFY(!QFileInfo::exists(dir.path("key")));
        QCOMPARE(dir.entries(), before);
    }
};

// This builds main with a QCoreApplication; the program under test runs as a separate process.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
