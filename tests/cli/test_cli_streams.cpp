// Where vexlock-cli meets streams it does not control: a key or password file that is the data's
// own stream, one pipe as two members, a key that would go to /dev/null, a standard output closed
// at start, descriptors on a socket or opened by another user, a password file with no line, a
// named pipe with no reader yet, a source that another program cuts or makes longer.
#include "cli_test_support.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vexlock;
using namespace TestSupport;

namespace {

const QByteArray Key = "123456";

// Standard input through a pipe, or the file "in" of the same bytes, which the test wrote.
CliStreams inputFrom(const CliDir& dir, const QByteArray& bytes, bool fromAFile)
{
    return fromAFile ? CliStreams::inputFrom(dir.path("in")) : CliStreams::piped(bytes);
}

QByteArray kernelWaitOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/wchan").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether the process waits for a named pipe's peer: asleep in its open, or between two tries.
// Asleep between two tries is a moment: a wait ends on the look that sees it (qWaitFor), as
// QTRY_VERIFY's second look may come when the process is awake for its next try.
bool waitsForPipePeer(qint64 pid)
{
    const QByteArray wait = kernelWaitOf(pid);
    return wait == "wait_for_partner" || wait == "fifo_open" || wait == "pipe_wait" ||
           wait.startsWith("poll_schedule_timeout") || wait == "do_sys_poll";
}

} // namespace

class TestCliStreams : public QObject
{
    Q_OBJECT

private slots:
    void secretFromTheDataStreamRefused_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("inputIsAFile");
        for (const char* option : {"key-file", "password-file"})
            for (const char* name : {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"})
                for (const bool file : {false, true})
                    QTest::addRow("--%s %s, standard input a %s", option, name,
                                  file ? "file" : "pipe")
                        << QString::fromLatin1(option) << QString::fromLatin1(name) << file;
    }
    void secretFromTheDataStreamRefused()
    {
        QFETCH(QString, option);
        QFETCH(QString, name);
        QFETCH(bool, inputIsAFile);
        CliDir dir;
        const QByteArray plain = randomBytes(3000, 31);
        const QByteArray encrypted = transformed(plain, Key, Direction::Encode);
        // The data's first line is the password, so that a read of it would open the gate.
        const QByteArray data = CliPassword.toUtf8() + '\n' + encrypted;
        writeFile(dir.path("in"), data);
        writeFile(dir.path("key"), Key + '\n');

        QStringList args = {"decrypt", "-", "out"};
        if (option == "key-file")
            // No password file: the gate would ask a terminal there is not (exit 3), so exit 2
            // shows the refusal came first.
            args << "--key-file" << name;
        else
            args << "--key-file"
                 << "key"
                 << "--password-file" << name;
        const QStringList before = dir.entries();
        CliStreams streams = inputFrom(dir, data, inputIsAFile);
        streams.noTerminal = true;
        const CliResult result = dir.runWith(args, streams);
        CLI_EXPECT(result, 2);
        QVERIFY2(result.err.contains(name.toUtf8()), result.err.constData());
        QVERIFY(result.out.isEmpty());
        QCOMPARE(dir.entries(), before);
    }

    // The same file read as data and as a secret, though not through standard input.
    void secretThatIsTheSourceFileRefused()
    {
        CliDir dir;
        writeFile(dir.path("x"), Key + '\n' + randomBytes(100, 32));
        const QStringList before = dir.entries();
        const CliResult result = dir.runUnlocked({"decrypt", "x", "out", "--key-file", "./x"});
        CLI_EXPECT(result, 2);
        QCOMPARE(dir.entries(), before);
    }

    void nameThatCannotBeLookedAt_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("source") << QStringList{"encrypt", "loop", "out.vx", "--key-out", "k"};
        QTest::newRow("key file") << QStringList{"decrypt", "x.vx", "out", "--key-file", "loop"};
        QTest::newRow("destination, --force")
            << QStringList{"encrypt", "plain", "loop", "--key-out", "k", "-f"};
    }
    // A name whose file the system cannot tell (here a loop of links) might be any file of the
    // step: the command fails naming it before anything is read or written.
    void nameThatCannotBeLookedAt()
    {
        QFETCH(QStringList, args);
        CliDir dir;
        writeFile(dir.path("plain"), "plain bytes");
        writeFile(dir.path("x.vx"), "data");
        QVERIFY(::symlink("loop", QFile::encodeName(dir.path("loop")).constData()) == 0);
        const QStringList before = dir.entries();
        const CliResult result = dir.runUnlocked(args);
        CLI_EXPECT(result, 1);
        QVERIFY2(result.err.contains("'loop'"), result.err.constData());
        QVERIFY(result.out.isEmpty());
        QCOMPARE(dir.entries(), before);
    }

    void recordFromTheDataStreamRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("inputIsAFile");
        for (const char* name : {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"})
            for (const bool file : {false, true})
                QTest::addRow("--record %s, standard input a %s", name, file ? "file" : "pipe")
                    << QString::fromLatin1(name) << file;
    }
    void recordFromTheDataStreamRefused()
    {
        QFETCH(QString, name);
        QFETCH(bool, inputIsAFile);
        CliDir dir;
        const QByteArray plain = randomBytes(3000, 33);
        // The data begin with a record of the password, so that a read of them would pass.
        const QByteArray data = recordOf(CliPassword) + '\n' + plain;
        writeFile(dir.path("in"), data);
        writeFile(dir.path("key"), Key + '\n');
        const QStringList args = {
            "decrypt", "-", "out", "--key-file", "key", "--record", name, "--password-file", "pw"};
        const QStringList before = dir.entries();
        const CliResult result = dir.runWith(args, inputFrom(dir, data, inputIsAFile));
        CLI_EXPECT(result, 2);
        QVERIFY2(result.err.contains(name.toUtf8()), result.err.constData());
        QCOMPARE(dir.entries(), before);
    }

    // The password and the key as two lines of one pipe, under any of its names: each read
    // takes its own line and leaves the next.
    void twoSecretsFromOnePipe_data()
    {
        QTest::addColumn<QString>("passwordFile");
        QTest::addColumn<QString>("keyFile");
        QTest::addColumn<QByteArray>("lineEnd");
        const QList<std::pair<const char*, const char*>> pairs = {
            {"/dev/stdin", "/dev/stdin"}, {"-", "/dev/fd/0"}, {"/proc/self/fd/0", "-"}};
        for (const auto& [password, key] : pairs)
            for (const char* end : {"\n", "\r\n"})
                QTest::addRow("%s then %s, %s", password, key, end[0] == '\r' ? "CR LF" : "LF")
                    << QString::fromLatin1(password) << QString::fromLatin1(key) << QByteArray(end);
    }
    void twoSecretsFromOnePipe()
    {
        QFETCH(QString, passwordFile);
        QFETCH(QString, keyFile);
        QFETCH(QByteArray, lineEnd);
        CliDir dir;
        const QByteArray plain = randomBytes(3000, 34);
        writeFile(dir.path("enc"), transformed(plain, Key, Direction::Encode));
        const CliResult result = dir.run(
            {"decrypt", "enc", "out", "--password-file", passwordFile, "--key-file", keyFile},
            CliPassword.toUtf8() + lineEnd + Key + lineEnd);
        CLI_EXPECT(result, 0);
        QCOMPARE(readFile(dir.path("out")), plain);
    }

    // The record is read in blocks: on the pipe the secrets come from it would take their lines.
    void recordOnTheSecretsPipeRefused()
    {
        CliDir dir;
        writeFile(dir.path("enc"), transformed(randomBytes(100, 35), Key, Direction::Encode));
        const QStringList before = dir.entries();
        const CliResult result =
            dir.run({"decrypt", "enc", "out", "--password-file", "/dev/stdin", "--key-file",
                     "/dev/stdin", "--record", "/dev/stdin"},
                    CliPassword.toUtf8() + '\n' + Key + '\n' + recordOf(CliPassword) + '\n');
        CLI_EXPECT(result, 2);
        QVERIFY2(result.err.contains("/dev/stdin"), result.err.constData());
        QCOMPARE(dir.entries(), before);
    }

    void onePipeAsTwoMembers_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("inputIsAFile");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("/dev/stdin twice, a pipe") << "/dev/stdin" << false << 2;
        QTest::newRow("/dev/stdin and /dev/fd/0, a pipe") << "/dev/fd/0" << false << 2;
        // A file opened twice gives its bytes twice.
        QTest::newRow("/dev/stdin twice, a file") << "/dev/stdin" << true << 0;
    }
    void onePipeAsTwoMembers()
    {
        QFETCH(QString, second);
        QFETCH(bool, inputIsAFile);
        QFETCH(int, exitCode);
        CliDir dir;
        const QByteArray member = randomBytes(20'000, 33);
        writeFile(dir.path("in"), member);
        const QStringList before = dir.entries();
        const QStringList args = {"pack",      "a.vxa", "/dev/stdin",      second,
                                  "--key-out", "k",     "--password-file", "pw"};
        const CliResult result = dir.runWith(args, inputFrom(dir, member, inputIsAFile));
        CLI_EXPECT(result, exitCode);
        if (exitCode != 0) {
            QCOMPARE(dir.entries(), before);
            return;
        }
        const QByteArray key = readFile(dir.path("k")).chopped(1);
        QCOMPARE(readFile(dir.path("a.vxa")), archiveOf({member, member}, key));
    }

    void keyToTheNullDeviceRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("output");
        QTest::newRow("encrypt") << QStringList{"encrypt", "plain", "out"} << "out";
        QTest::newRow("pack") << QStringList{"pack", "out", "plain"} << "out";
    }
    void keyToTheNullDeviceRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, output);
        CliDir dir;
        writeFile(dir.path("plain"), randomBytes(1000, 38));
        const QStringList before = dir.entries();
        const CliStreams toNull = CliStreams::outputTo(QProcess::nullDevice());
        const CliResult result = dir.runWith(args + QStringList{"--password-file", "pw"}, toNull);
        CLI_EXPECT(result, 1);
        QVERIFY2(result.err.contains("--key-out"), result.err.constData());
        QCOMPARE(dir.entries(), before);

        // With --key-out the null device is no concern.
        CLI_EXPECT(
            dir.runWith(args + QStringList{"--key-out", "k", "--password-file", "pw"}, toNull), 0);
        QVERIFY(QFileInfo::exists(dir.path(output)));
        QVERIFY(QFileInfo::exists(dir.path("k")));
    }

    // Named as the key file, the null device loses the key as standard output would: by its
    // name, or through a link to it.
    void keyOutOnTheNullDeviceRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("keyOut");
        for (const QString& keyOut : {QStringLiteral("/dev/null"), QStringLiteral("nothing")}) {
            QTest::addRow("encrypt, %s", qPrintable(keyOut))
                << QStringList{"encrypt", "plain", "out"} << keyOut;
            QTest::addRow("pack, %s", qPrintable(keyOut))
                << QStringList{"pack", "out", "plain"} << keyOut;
        }
    }
    void keyOutOnTheNullDeviceRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, keyOut);
        CliDir dir;
        writeFile(dir.path("plain"), randomBytes(1000, 39));
        QVERIFY(QFile::link("/dev/null", dir.path("nothing")));
        const QStringList before = dir.entries();
        const CliResult result = dir.runUnlocked(args + QStringList{"--key-out", keyOut});
        CLI_EXPECT(result, 1);
        QVERIFY2(result.err.contains("--key-out '"), result.err.constData());
        QCOMPARE(dir.entries(), before);
    }

    // A standard output closed at start sits on the null device: what is written there would
    // vanish with exit 0.
    void closedStandardOutputFails_data()
    {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QByteArray>("said");
        const QByteArray nowhere = "данные некуда записать";
        const QByteArray badDescriptor = "неверный дескриптор файла";
        QTest::newRow("encrypt to -") << "encrypt plain - --key-out k" << nowhere;
        QTest::newRow("decrypt to -") << "decrypt enc - --key-file key" << nowhere;
        QTest::newRow("list") << "list a.vxa" << badDescriptor;
        QTest::newRow("help") << "help" << badDescriptor;
    }
    void closedStandardOutputFails()
    {
        QFETCH(QString, args);
        QFETCH(QByteArray, said);
        CliDir dir;
        writeFile(dir.path("plain"), randomBytes(1000, 41));
        writeFile(dir.path("enc"), transformed(randomBytes(1000, 42), Key, Direction::Encode));
        writeFile(dir.path("a.vxa"), archiveOf({randomBytes(10, 43)}, Key));
        writeFile(dir.path("key"), Key + '\n');
        const QStringList before = dir.entries();
        const CliResult result =
            dir.runScript(QStringLiteral("\"$0\" %1 --password-file pw >&-").arg(args));
        CLI_EXPECT(result, 1);
        QVERIFY2(result.err.contains(said), result.err.constData());
        QCOMPARE(dir.entries(), before);
    }

    // /dev/stdin, /dev/stdout and /dev/fd/N name descriptors the program holds: they serve where
    // Linux will not open them anew, on a socket (as under inetd or ssh) or on a file opened for
    // it by another user.
    void ownStreamOnASocket_data()
    {
        QTest::addColumn<int>("descriptor");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("--key-file /dev/stdin")
            << 0 << QStringList{"decrypt", "enc", "out", "--key-file", "/dev/stdin"};
        QTest::newRow("destination /dev/stdout")
            << 1 << QStringList{"decrypt", "enc", "/dev/stdout", "--key-file", "key"};
        QTest::newRow("destination /dev/fd/1")
            << 1 << QStringList{"decrypt", "enc", "/dev/fd/1", "--key-file", "key"};
    }
    void ownStreamOnASocket()
    {
        QFETCH(int, descriptor);
        QFETCH(QStringList, args);
        CliDir dir;
        const QByteArray plain = randomBytes(3000, 44);
        writeFile(dir.path("enc"), transformed(plain, Key, Direction::Encode));
        writeFile(dir.path("key"), Key + '\n');
        int ends[2];
        QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0);
        if (descriptor == 0) {
            const QByteArray line = Key + '\n';
            QCOMPARE(::write(ends[1], line.constData(), size_t(line.size())), line.size());
            ::shutdown(ends[1], SHUT_WR);
        }
        QProcess process;
        dir.prepare(process, args + QStringList{"--password-file", "pw"});
        const int child = ends[0];
        process.setChildProcessModifier([child, descriptor] { ::dup2(child, descriptor); });
        process.start();
        const CliResult result = CliDir::finish(process);
        ::close(ends[0]);
        CLI_EXPECT(result, 0);
        if (descriptor == 0) {
            QCOMPARE(readFile(dir.path("out")), plain);
        } else {
            QByteArray got(plain.size() + 1, '\0');
            qsizetype have = 0;
            for (ssize_t n;
                 (n = ::read(ends[1], got.data() + have, size_t(got.size() - have))) > 0;)
                have += n;
            QCOMPARE(got.left(have), plain);
        }
        ::close(ends[1]);
    }

    void ownStreamsOpenedByAnotherUser()
    {
        CliDir dir;
        const QByteArray plain = randomBytes(3000, 45);
        writeFile(dir.path("enc"), transformed(plain, Key, Direction::Encode));
        writeFile(dir.path("key"), Key + '\n');
        for (const char* name : {"enc", "key", "pw", "md5"})
            QVERIFY(QFile::setPermissions(dir.path(name), QFile::ReadOwner | QFile::WriteOwner));
        // Root opens every file; nobody, who may open none of them, gets the descriptors.
        const CliResult result = dir.runScript(
            QStringLiteral("cd / && runuser -u nobody -- \"$0\" decrypt /dev/fd/3 "
                           "/dev/stdout --key-file /dev/stdin --password-file /dev/fd/4 "
                           "--record /proc/self/fd/5 3<'%1' 4<'%2' 5<'%3' <'%4' >'%5'")
                .arg(dir.path("enc"), dir.path("pw"), dir.path("md5"), dir.path("key"),
                     dir.path("out")));
        CLI_EXPECT(result, 0);
        QCOMPARE(readFile(dir.path("out")), plain);
    }

    void noPasswordGiven_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("said");
        const QString cli = QStringLiteral("exec \"$0\" encrypt plain out --key-out k ");
        const QString none = QString::fromUtf8("пароль не задан");
        QTest::newRow("/dev/null") << cli + "--password-file /dev/null" << none;
        QTest::newRow("an empty file") << cli + "--password-file empty" << none;
        QTest::newRow("standard input on /dev/null")
            << cli + "--password-file - </dev/null" << none;
        QTest::newRow("standard input closed") << cli + "--password-file - <&-" << none;
        // An empty line is a password given, and checked.
        QTest::newRow("an empty line")
            << cli + "--password-file newline" << QString::fromUtf8("неверный пароль");
        // The core's sentence goes on in lower case after the command line's own words.
        QTest::newRow("no such file")
            << cli + "--password-file missing"
            << QString::fromUtf8("vexlock-cli: пароль не прочитан: не удалось открыть для чтения "
                                 "'missing': нет такого файла или папки\n");
    }
    void noPasswordGiven()
    {
        QFETCH(QString, script);
        QFETCH(QString, said);
        CliDir dir;
        writeFile(dir.path("plain"), "bytes");
        writeFile(dir.path("empty"), "");
        writeFile(dir.path("newline"), "\n");
        const QStringList before = dir.entries();
        const CliResult result = dir.runScript(script);
        CLI_EXPECT(result, 3);
        QVERIFY2(result.err.contains(said.toUtf8()), result.err.constData());
        QCOMPARE(dir.entries(), before);
    }

    void namedPipeWaitsForItsReader_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("encrypt") << QStringList{"encrypt", "plain", "fifo", "--key-out", "k"};
        QTest::newRow("decrypt") << QStringList{"decrypt", "plain", "fifo", "--key-file", "key"};
        QTest::newRow("key out") << QStringList{"encrypt", "plain", "out", "--key-out", "fifo"};
    }
    void namedPipeWaitsForItsReader()
    {
        QFETCH(QStringList, args);
        CliDir dir;
        const QByteArray plain = randomBytes(200'000, 39);
        writeFile(dir.path("plain"), plain);
        writeFile(dir.path("key"), Key + '\n');
        QVERIFY(::mkfifo(QFile::encodeName(dir.path("fifo")).constData(), 0600) == 0);
        QProcess process;
        dir.prepare(process, args + QStringList{"--password-file", "pw"});
        process.start();
        QVERIFY(process.waitForStarted());
        // The program is held in the pipe's open until a reader comes.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return waitsForPipePeer(process.processId()) ||
                       process.state() == QProcess::NotRunning;
            },
            60'000));
        QVERIFY2(process.state() == QProcess::Running, process.readAllStandardError());

        QFile reader(dir.path("fifo"));
        QVERIFY(reader.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        const QByteArray got = reader.readAll();
        const CliResult result = CliDir::finish(process);
        CLI_EXPECT(result, 0);
        if (args.contains("--key-file"))
            QCOMPARE(got, transformed(plain, Key, Direction::Decode));
        else if (args[2] == "fifo")
            QCOMPARE(got,
                     transformed(plain, readFile(dir.path("k")).chopped(1), Direction::Encode));
        else
            QCOMPARE(readFile(dir.path("out")),
                     transformed(plain, got.chopped(1), Direction::Encode));
    }

    void fileAtThePipesNameDuringTheWaitStays()
    {
        CliDir dir;
        writeFile(dir.path("plain"), randomBytes(1000, 41));
        const QByteArray fifo = QFile::encodeName(dir.path("fifo"));
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
        QProcess process;
        dir.prepare(process,
                    {"encrypt", "plain", "fifo", "--key-out", "k", "--password-file", "pw"});
        process.start();
        QVERIFY(process.waitForStarted());
        QVERIFY(QTest::qWaitFor(
            [&] {
                return waitsForPipePeer(process.processId()) ||
                       process.state() == QProcess::NotRunning;
            },
            60'000));
        QVERIFY2(process.state() == QProcess::Running, process.readAllStandardError());
        // Another program puts a file of its own at the name while the pipe has no reader.
        const QByteArray precious = "another program's file\n";
        writeFile(dir.path("other"), precious);
        QVERIFY(::rename(QFile::encodeName(dir.path("other")).constData(), fifo.constData()) == 0);
        const CliResult result = CliDir::finish(process);
        QVERIFY2(result.exitCode == 1, result.err.constData());
        QVERIFY2(result.err.contains("'fifo'"), result.err.constData());
        QCOMPARE(readFile(dir.path("fifo")), precious);
        QVERIFY(!QFile::exists(dir.path("k")));
    }

    void stopWhileWaitingForAReader_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("INT") << int(SIGINT) << 130;
        QTest::newRow("QUIT") << int(SIGQUIT) << 131;
        QTest::newRow("TERM") << int(SIGTERM) << 143;
        QTest::newRow("HUP") << int(SIGHUP) << 129;
    }
    // Each stop ends the wait as it ends a step, with its own exit status.
    void stopWhileWaitingForAReader()
    {
        QFETCH(int, signal);
        QFETCH(int, exitCode);
        CliDir dir;
        writeFile(dir.path("plain"), randomBytes(1000, 40));
        QVERIFY(::mkfifo(QFile::encodeName(dir.path("fifo")).constData(), 0600) == 0);
        const QStringList before = dir.entries();
        QProcess process;
        dir.prepare(process,
                    {"encrypt", "plain", "fifo", "--key-out", "k", "--password-file", "pw"});
        process.start();
        QVERIFY(process.waitForStarted());
        QVERIFY(QTest::qWaitFor(
            [&] {
                return waitsForPipePeer(process.processId()) ||
                       process.state() == QProcess::NotRunning;
            },
            60'000));
        QVERIFY2(process.state() == QProcess::Running, process.readAllStandardError());
        ::kill(pid_t(process.processId()), signal);
        const CliResult result = CliDir::finish(process);
        CLI_EXPECT(result, exitCode);
        QCOMPARE(dir.entries(), before);
    }

    // Another program that takes no locks changes the size of the source while the step has it
    // open (truncate, a shell's "> file"). A source cut short fails the step, whose outputs are
    // not kept; one that grew is read to the end it shows. The step is caught in its middle as
    // its data come through a pipe, which it fills no faster than they are read; or, with the
    // data going to a file, while its key waits for the reader of a named pipe, the source open
    // and not read yet.
    void sourceResizedByAnotherProgram_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<bool>("onInput");
        QTest::addColumn<bool>("toAFile");
        QTest::addColumn<QString>("named");
        QTest::newRow("cut short") << "5000" << false << false << "'tr.dat'";
        QTest::newRow("cut short, on standard input")
            << "5000" << true << false << "стандартный ввод";
        QTest::newRow("cut short, into a file") << "5000" << false << true << "'tr.dat'";
        QTest::newRow("grown") << "+3000" << false << false << "";
        QTest::newRow("grown, on standard input") << "+3000" << true << false << "";
    }
    void sourceResizedByAnotherProgram()
    {
        QFETCH(QString, size);
        QFETCH(bool, onInput);
        QFETCH(bool, toAFile);
        QFETCH(QString, named);
        CliDir dir;
        // Sixteen blocks of the byte loop.
        const QByteArray plain = randomBytes(4 * 1024 * 1024, 43);
        writeFile(dir.path("tr.dat"), plain);
        QVERIFY(::mkfifo(QFile::encodeName(dir.path("fifo")).constData(), 0600) == 0);
        const QStringList before = dir.entries();
        QProcess process;
        dir.prepare(process,
                    {"encrypt", onInput ? "-" : "tr.dat", toAFile ? "out.vx" : "-", "--key-out",
                     toAFile ? "fifo" : "k", "--password-file", "pw", "--quiet"});
        if (onInput)
            process.setStandardInputFile(dir.path("tr.dat"));
        process.start();
        QVERIFY(process.waitForStarted());
        if (toAFile) {
            QTRY_VERIFY_WITH_TIMEOUT(waitsForPipePeer(process.processId()) ||
                                         process.state() == QProcess::NotRunning,
                                     60'000);
            QVERIFY2(process.state() == QProcess::Running, process.readAllStandardError());
        } else {
            // Its first bytes have come; a block or two of the sixteen are read.
            QVERIFY2(process.waitForReadyRead(60'000), process.readAllStandardError());
        }
        QCOMPARE(QProcess::execute(QStringLiteral("truncate"), {"-s", size, dir.path("tr.dat")}),
                 0);
        QByteArray key;
        if (toAFile) {
            QFile reader(dir.path("fifo"));
            QVERIFY(reader.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
            key = reader.readAll().trimmed();
        }
        const CliResult result = CliDir::finish(process);

        if (named.isEmpty()) {
            CLI_EXPECT(result, 0);
            key = readFile(dir.path("k")).trimmed();
            QVERIFY(result.out ==
                    transformed(plain + QByteArray(3000, '\0'), key, Direction::Encode));
            return;
        }
        CLI_EXPECT(result, 1);
        const QString message = QString::fromUtf8(result.err);
        QVERIFY2(message.contains(named) &&
                     message.contains(QStringLiteral("файл стал короче, пока его читали")),
                 qPrintable(message));
        QVERIFY(result.out.size() < plain.size());
        QCOMPARE(dir.entries(), before);
    }
};

QTEST_GUILESS_MAIN(TestCliStreams)
#include "test_cli_streams.moc"
