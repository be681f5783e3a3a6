// What the windows write, vexlock-cli reads, and the other way round: the real encrypt and
// decrypt windows, file and archive, against the built command-line program. And the two at
// once on one file: neither cuts a file the other is using.

#include "app/main_menu_window.h"
#include "app/window_registry.h"
#include "archive/decrypt_archive_window.h"
#include "archive/encrypt_archive_window.h"
#include "cli_test_support.h"
#include "filecrypt/decrypt_file_window.h"
#include "filecrypt/encrypt_file_window.h"
#include "stream/block_loop.h"
#include "window_test_support.h"

#include <QTest>

#include <optional>

using namespace Vexlock;
using namespace TestSupport;

namespace {

// Three members for the archive tests: 90 000 random bytes, an empty member between two others,
// and 777 bytes. The distinct seeds keep them apart, and their sizes come back in the expected
// list output.
const QList<QByteArray> Members = {randomBytes(90'000, 21), QByteArray(), randomBytes(777, 22)};
// Non-ASCII names, index for index with Members; the windows and pack are given these names, while
// unpack numbers the restored members 1, 2, 3.
const QStringList MemberNames = {QString::fromUtf8("первый.bin"), QString::fromUtf8("пустой"),
                                 QString::fromUtf8("третий.txt")};

// Every step is judged by the window's status field, Edit6, read after each click.
QString status(QWidget* window)
{
    return edit(window, "Edit6")->text();
}

} // namespace

class TestCliWindows : public WindowTest
{
    Q_OBJECT

private slots:
    // The encrypt window writes a .vx file and shows its key in Edit5; that key, saved to a file,
    // must let the command's decrypt restore the exact bytes.
    void fileFromTheWindowOpensWithTheCli()
    {
        CliDir dir;
        WorkDir windowDir; // the windows read md5 in the current folder
        const QByteArray plain = randomBytes(300'000, 23);
        const QString source = dir.path(QString::fromUtf8("документ.odt"));
        writeFile(source, plain);

        openUnlocked(Form7);
        edit(Form7, "Edit2")->setText(source);
        edit(Form7, "Edit4")->setText(dir.path("from-window.vx"));
        button(Form7, "Button3")->click();
        QCOMPARE(status(Form7), QStringLiteral("Успешно"));
        // The key goes into the key file as Latin-1 with a newline after it. The window gets full
        // paths, the command relative names, which resolve in dir, where restored is read
        // afterwards.
        writeFile(dir.path("key"), edit(Form7, "Edit5")->text().toLatin1() + "\n");

        CLI_EXPECT(dir.runUnlocked({"decrypt", "from-window.vx", "restored", "--key-file", "key"}),
                   0);
        QCOMPARE(readFile(dir.path("restored")), plain);
    }

    // The reverse direction: the command encrypts with --key-length 12 and prints the key on
    // standard output, and the decrypt window must restore the file given that key in Edit3.
    void fileFromTheCliOpensInTheWindow()
    {
        CliDir dir;
        WorkDir windowDir;
        const QByteArray plain = randomBytes(300'000, 24);
        writeFile(dir.path("plain"), plain);
        const CliResult encrypted =
            dir.runUnlocked({"encrypt", "plain", "from-cli.vx", "--key-length", "12"});
        CLI_EXPECT(encrypted, 0);

        openUnlocked(Form8);
        edit(Form8, "Edit2")->setText(dir.path("from-cli.vx"));
        // trimmed drops the surrounding whitespace, such as the line end after the printed key, so
        // only the key reaches Edit3.
        edit(Form8, "Edit3")->setText(QString::fromLatin1(encrypted.out.trimmed()));
        edit(Form8, "Edit4")->setText(dir.path(QString::fromUtf8("восстановлен")));
        button(Form8, "Button3")->click();
        QCOMPARE(status(Form8), QStringLiteral("Успешно"));
        QCOMPARE(readFile(dir.path(QString::fromUtf8("восстановлен"))), plain);
    }

    // The archive window builds in steps: Button3 creates the archive with the first member, each
    // further member is chosen after BitBtn1 and appended by Button4, and after BitBtn4 the key
    // stands in Edit2.
    void archiveFromTheWindowOpensWithTheCli()
    {
        CliDir dir;
        WorkDir windowDir;
        for (qsizetype i = 0; i < Members.size(); ++i)
            writeFile(dir.path(MemberNames[i]), Members[i]);

        openUnlocked(Form10);
        edit(Form10, "Edit2")->setText(dir.path(MemberNames[0]));
        edit(Form10, "Edit3")->setText(dir.path("from-window.vxa"));
        button(Form10, "Button3")->click();
        QCOMPARE(status(Form10), QStringLiteral("Успешно"));
        for (qsizetype i = 1; i < Members.size(); ++i) {
            button(Form10, "BitBtn1")->click();
            edit(Form10, "Edit2")->setText(dir.path(MemberNames[i]));
            button(Form10, "Button4")->click();
            QCOMPARE(status(Form10), QStringLiteral("Успешно"));
        }
        button(Form10, "BitBtn4")->click();
        writeFile(dir.path("key"), edit(Form10, "Edit2")->text().toLatin1() + "\n");

        const CliResult listed = dir.runUnlocked({"list", "from-window.vxa"});
        CLI_EXPECT(listed, 0);
        // list needs no key: it prints the member count, then one line per member with its number,
        // a tab and its length.
        QCOMPARE(listed.out, QByteArray("3\n1\t90000\n2\t0\n3\t777\n"));
        CLI_EXPECT(dir.runUnlocked(
                       {"unpack", "from-window.vxa", "--key-file", "key", "--output-dir", "out"}),
                   0);
        for (qsizetype i = 0; i < Members.size(); ++i)
            QCOMPARE(readFile(dir.path(QStringLiteral("out/%1").arg(i + 1))), Members[i]);
    }

    void archiveFromTheCliOpensInTheWindow()
    {
        CliDir dir;
        WorkDir windowDir;
        for (qsizetype i = 0; i < Members.size(); ++i)
            writeFile(dir.path(MemberNames[i]), Members[i]);
        const CliResult packed = dir.runUnlocked(QStringList{"pack", "from-cli.vxa"} + MemberNames);
        CLI_EXPECT(packed, 0);

        openUnlocked(Form11);
        edit(Form11, "Edit2")->setText(dir.path("from-cli.vxa"));
        button(Form11, "Button3")->click();
        // After Button3 the window waits for the key instead of finishing; the key goes into Edit7
        // with no further click.
        QCOMPARE(status(Form11), QStringLiteral("Ожидание ответа"));
        edit(Form11, "Edit7")->setText(QString::fromLatin1(packed.out.trimmed()));
        for (qsizetype i = 0; i < Members.size(); ++i) {
            // Edit4 shows the number of the member expected next, and each Button4 writes that
            // member to the path in Edit5; success shows only after the last.
            QCOMPARE(edit(Form11, "Edit4")->text(), QString::number(i + 1));
            edit(Form11, "Edit5")->setText(dir.path(QStringLiteral("member%1").arg(i + 1)));
            button(Form11, "Button4")->click();
        }
        QCOMPARE(status(Form11), QStringLiteral("Успешно"));
        for (qsizetype i = 0; i < Members.size(); ++i)
            QCOMPARE(readFile(dir.path(QStringLiteral("member%1").arg(i + 1))), Members[i]);
    }

    // vexlock-cli starts while the encrypt window is in the middle of writing (or reading) a
    // file. It never reads the file being written, nor replaces it with --force (the window
    // would then show a key that opens nothing on the disk): it fails, names the file, and
    // leaves nothing of its own. A file the window only reads may be replaced: the window keeps
    // reading its own file. The window's step ends whole either way.
    void cliBesideAWindowsStep_data()
    {
        // Columns: the file the window reads, the file it writes, the command's arguments, a file
        // fed to it as standard input (empty for none), the exit code, and text its error must
        // contain.
        QTest::addColumn<QString>("windowSource");
        QTest::addColumn<QString>("windowDestination");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("standardInput");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("named");
        // The first four rows make the command touch the window's destination, as input, as
        // standard input, as a --force output or as an unpacked member, and expect exit 1; only
        // the last, where big.dat is the window's source, expects 0.
        QTest::newRow("encrypt reads the file being written")
            << "plain.bin"
            << "big.dat" << QStringList{"encrypt", "big.dat", "out.vx", "--key-out", "cli.key"}
            << "" << 1 << "'big.dat'";
        QTest::newRow("encrypt reads it as standard input")
            << "plain.bin"
            << "big.dat" << QStringList{"encrypt", "-", "out.vx", "--key-out", "cli.key"}
            << "big.dat" << 1 << "стандартный ввод";
        QTest::newRow("--force replaces the file being written")
            << "plain.bin"
            << "big.dat"
            << QStringList{"encrypt", "other.bin", "big.dat", "-f", "--key-out", "cli.key"} << ""
            << 1 << "'big.dat'";
        // one.vxa holds a single member, and unpacking into the folder names it 1, which is the
        // window's destination in this row.
        QTest::newRow("unpack --force replaces the member file being written")
            << "plain.bin"
            << "1"
            << QStringList{"unpack", "one.vxa", "--key-file", "one.key", "--output-dir", ".", "-f"}
            << "" << 1 << "'1'";
        QTest::newRow("--force replaces the file being read")
            << "big.dat"
            << "secret.vx"
            << QStringList{"encrypt", "other.bin", "big.dat", "-f", "--key-out", "cli.key"} << ""
            << 0 << "";
    }
    void cliBesideAWindowsStep()
    {
        QFETCH(QString, windowSource);
        QFETCH(QString, windowDestination);
        QFETCH(QStringList, args);
        QFETCH(QString, standardInput);
        QFETCH(int, exitCode);
        QFETCH(QString, named);
        CliDir dir;
        WorkDir windowDir;
        const QByteArray plain = randomBytes(16 * BlockSize, 25);
        const QByteArray other = randomBytes(1000, 26);
        writeFile(dir.path("plain.bin"), plain);
        // big.dat gets the same bytes as plain.bin, so either file can serve as the window's
        // source.
        writeFile(dir.path("big.dat"), plain);
        writeFile(dir.path("other.bin"), other);
        writeFile(dir.path("one.vxa"), archiveOf({other}, "1234"));
        writeFile(dir.path("one.key"), "1234\n");
        // The listing before the step; a refused command may leave only the window's destination
        // added to it.
        const QStringList before = dir.entries();

        openUnlocked(Form7);
        // Stays empty unless the destination grows to two blocks during the step, which the check
        // after the step reports.
        std::optional<CliResult> cli;
        {
            PumpBeforeEveryBlock everyBlock;
            // Two blocks of sixteen written: the window's step is in its middle.
            onceGrown(dir.path(windowDestination), 2 * BlockSize, [&] {
                CliStreams streams;
                // In the second row big.dat, the file being written, becomes the command's
                // standard input.
                if (!standardInput.isEmpty())
                    streams.inputFile = dir.path(standardInput);
                cli = dir.runWith(args + QStringList{"--password-file", "pw", "--quiet"}, streams);
            });
            edit(Form7, "Edit2")->setText(dir.path(windowSource));
            edit(Form7, "Edit4")->setText(dir.path(windowDestination));
            button(Form7, "Button3")->click();
        }

        QVERIFY2(cli.has_value(), "the window's step ended before the command came");
        CLI_EXPECT(*cli, exitCode);
        // Whatever the command did, the window's step must succeed, and its destination must hold
        // plain encoded with the key the window shows.
        QCOMPARE(status(Form7), QStringLiteral("Успешно"));
        const QByteArray key = edit(Form7, "Edit5")->text().toLatin1();
        QVERIFY(readFile(dir.path(windowDestination)) ==
                transformed(plain, key, Direction::Encode));
        // Only the last row succeeds: big.dat, which the window was reading, now holds other
        // encoded with the command's key from cli.key.
        if (exitCode == 0) {
            // The window read its file whole; the name now holds the command's.
            const QByteArray cliKey = readFile(dir.path("cli.key")).trimmed();
            QVERIFY(readFile(dir.path("big.dat")) == transformed(other, cliKey, Direction::Encode));
            return;
        }
        // A refusal must name the file, or standard input, and say that another Vexlock program is
        // writing it.
        const QString message = QString::fromUtf8(cli->err);
        QVERIFY2(message.contains(named) &&
                     message.contains(QStringLiteral("записывает другая программа Vexlock")),
                 qPrintable(message));
        // The expected listing is the earlier one plus the window's destination when it is new, as
        // 1 is in the unpack row; nothing of the command's, such as out.vx or cli.key, may appear.
        QStringList after = before;
        if (!after.contains(windowDestination))
            after << windowDestination;
        after.sort();
        QCOMPARE(dir.entries(), after);
        // plain.bin, the window's source in the refused rows, stays unchanged.
        QVERIFY(readFile(dir.path("plain.bin")) == plain);
    }
};

QTEST_MAIN(TestCliWindows)
#include "test_cli_windows.moc"
