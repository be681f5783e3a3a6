/*
 * These tests drive the archive-decrypting window (Form11) through its two steps: a scan of the
 * archive, then one extraction per member. After each step they check the status text, which
 * controls are visible, the bytes written, and that the count of open descriptors is back where it
 * was. The archives are either written here, as each member encoded with the digit key and
 * followed by the separator, or made by the encrypt-archive window (Form10). The helpers pass the
 * window's gate, start a scan with Button3 and extract the current member with Button4. Some tests
 * act in the middle of a step from inside the menu's modal run, using queued calls or a test hook
 * on the event pump.
 */
#include "app/main_menu_window.h"
#include "app/window_registry.h"
#include "archive/decrypt_archive_window.h"
#include "archive/encrypt_archive_window.h"
#include "cipher/digit_key.h"
#include "window_test_support.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vexlock;
using namespace TestSupport;

namespace {

// Only the whole five bytes count as a separator. For example, content ending in "abc|end" scans
// as no archive at all.
const QByteArray Sep = QByteArrayLiteral("|end|");
// This key is used both for writing and, unless a test passes another, for extraction.
const QByteArray Key = QByteArrayLiteral("418207");

// An archive as the writer lays it out: each member encoded, then the separator.
void writeArchive(const QString& path, const QList<QByteArray>& members,
                  const QByteArray& key = Key)
{
    // Every member, an empty one too, gets its own separator. So the count of separators equals
    // the count of members.
    QByteArray archive;
    for (const QByteArray& member : members)
        archive += transformed(member, key, Direction::Encode) + Sep;
    writeFile(path, archive);
}

// The bytes are deterministic and spread over every value. Since 256*13 = 3328 is a multiple of
// 256, i*13 alone would repeat every 256 bytes; the i/256 term shifts each block instead. With
// seed 1: i=0 gives 1, i=1 gives 14, and i=256 gives (3328+1+1)&0xFF = 2.
QByteArray mixedBytes(int size, int seed = 0)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + seed + i / 256) & 0xFF);
    return bytes;
}

} // namespace

class TestDecryptArchiveWindow : public WindowTest
{
    Q_OBJECT

private:
    // Edit6 is the status line that every step rewrites.
    static QString status() { return edit(Form11, "Edit6")->text(); }

    // The window is shown outside any modal run and passed with the default password. After that
    // the scan button has to be visible.
    static void open()
    {
        Form11->showPlainly();
        unlock(Form11);
        QVERIFY(shown(Form11, "Button3"));
    }

    // Clicking Button3 runs the scan before returning, so a test can read the status straight
    // after this helper.
    static void scan(const QString& archivePath)
    {
        edit(Form11, "Edit2")->setText(archivePath);
        button(Form11, "Button3")->click();
    }

    // "Продолжить" for the member shown in Edit4.
    static void extract(const QString& outputPath, const QByteArray& key = Key)
    {
        // Both fields are set on every call. The key goes in as Latin-1 text of its digits.
        edit(Form11, "Edit5")->setText(outputPath);
        edit(Form11, "Edit7")->setText(QString::fromLatin1(key));
        button(Form11, "Button4")->click();
    }

    // This reads whether the window currently holds the archive open.
    static bool archiveOpen() { return Form11->m_archive.isOpen(); }

private slots:
    void restoresWhatTheEncryptWindowWrote()
    {
        WorkDir dir;
        const QList<QByteArray> plains = {mixedBytes(5000, 1), QByteArray(), mixedBytes(777, 2)};
        for (int i = 0; i < plains.size(); ++i)
            writeFile(dir.path(QStringLiteral("in%1").arg(i + 1)), plains[i]);

        // The encrypt window is driven as a person would drive it. Button3 takes the first input,
        // each further input follows BitBtn1 with Button4, and BitBtn4 ends the archive. Its Edit2
        // then holds the key that is read below.
        Form10->showPlainly();
        unlock(Form10);
        edit(Form10, "Edit2")->setText(dir.path("in1"));
        edit(Form10, "Edit3")->setText(dir.path("archive"));
        button(Form10, "Button3")->click();
        for (const char* further : {"in2", "in3"}) {
            button(Form10, "BitBtn1")->click();
            edit(Form10, "Edit2")->setText(dir.path(further));
            button(Form10, "Button4")->click();
        }
        button(Form10, "BitBtn4")->click();
        const QString key = edit(Form10, "Edit2")->text();
        Form10->hide();

        open();
        // The count is taken before the scan, so the final comparison covers the scan and all
        // three extractions together.
        const int fds = openDescriptors();
        scan(dir.path("archive"));
        QCOMPARE(status(), QStringLiteral("Ожидание ответа"));
        // Longer than its field, the status text shows from its beginning.
        QCOMPARE(edit(Form11, "Edit6")->cursorPosition(), 0);
        // After a successful scan the member controls appear, and the path and scan controls go
        // away.
        for (const char* name :
             {"Label4", "Edit4", "Edit5", "Button4", "Label8", "Edit7", "BitBtn3", "Label5"})
            QVERIFY2(shown(Form11, name), name);
        for (const char* name : {"Edit2", "BitBtn2", "Button3", "Label9"})
            QVERIFY2(!shown(Form11, name), name);

        // The key is typed once and stays in its field.
        edit(Form11, "Edit7")->setText(key);
        QStringList numbers;
        for (int i = 0; i < plains.size(); ++i) {
            numbers << edit(Form11, "Edit4")->text();
            edit(Form11, "Edit5")->setText(dir.path(QStringLiteral("out%1").arg(i + 1)));
            // Each click writes the member numbered in Edit4 and then advances to the next one.
            button(Form11, "Button4")->click();
            QCOMPARE(readFile(dir.path(QStringLiteral("out%1").arg(i + 1))), plains[i]);
            if (i + 1 < plains.size()) {
                QCOMPARE(status(), QStringLiteral("Ожидание ответа"));
                QVERIFY(shown(Form11, "Button4"));
            }
        }
        QCOMPARE(numbers, (QStringList{"1", "2", "3"}));
        // The empty middle member still produces its output file, with size 0.
        QCOMPARE(QFileInfo(dir.path("out2")).size(), qint64(0));

        QCOMPARE(status(), QStringLiteral("Успешно"));
        QVERIFY(shown(Form11, "Label9"));
        QCOMPARE(child<QLabel>(Form11, "Label9")->text(), QStringLiteral("Успешно!"));
        // After the last member only the status, the success label and Button2 are left on the
        // form.
        for (const char* name : {"Label4", "Edit4", "Edit5", "Button4", "Edit7", "Label8",
                                 "BitBtn3", "Label5", "Button3"})
            QVERIFY2(!shown(Form11, name), name);
        QVERIFY(shown(Form11, "Edit6") && shown(Form11, "Button2"));
        QCOMPARE(openDescriptors(), fds); // the archive is closed after its last member
    }

    // None of these contents holds a whole separator, so each one scans as no archive.
    void fileWithoutMembersCanBeScannedAgain_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("no separator") << QByteArray("plain text, |end without its bar");
        QTest::newRow("separator cut short at the end") << QByteArray("abc|end");
    }
    void fileWithoutMembersCanBeScannedAgain()
    {
        QFETCH(QByteArray, content);
        WorkDir dir;
        writeFile(dir.path("notarchive"), content);
        writeArchive(dir.path("archive"), {"abc"});
        open();
        const int fds = openDescriptors();

        scan(dir.path("notarchive"));
        QCOMPARE(status(), QStringLiteral("Архив не найден"));
        // The scan controls stay visible, so another path can be scanned without reopening the
        // window.
        QVERIFY(shown(Form11, "Button3") && shown(Form11, "Edit2"));
        QVERIFY(!shown(Form11, "Button4"));
        QCOMPARE(openDescriptors(), fds);

        scan(dir.path("archive"));
        QCOMPARE(status(), QStringLiteral("Ожидание ответа"));
        extract(dir.path("out"));
        QCOMPARE(readFile(dir.path("out")), QByteArray("abc"));
        QCOMPARE(status(), QStringLiteral("Успешно"));
    }

    void scanOfAMissingFileFails()
    {
        WorkDir dir;
        open();
        const int fds = openDescriptors();
        scan(dir.path("missing"));
        // Unlike content with no members, a missing file gives "Ошибка" and hides the scan button
        // too.
        QCOMPARE(status(), QStringLiteral("Ошибка"));
        QVERIFY(!shown(Form11, "Button3"));
        QVERIFY(!shown(Form11, "Button4"));
        QCOMPARE(openDescriptors(), fds);
    }

    void outputEqualToTheArchiveTextDoesNothing()
    {
        WorkDir dir;
        writeArchive(dir.path("archive"), {"abc", "de"});
        const QByteArray archiveBytes = readFile(dir.path("archive"));
        open();
        scan(dir.path("archive"));

        // The output text equals the archive's own path, and the click does nothing. The member
        // number stays at 1, the archive bytes are unchanged and no error is shown.
        extract(dir.path("archive"));
        QCOMPARE(status(), QStringLiteral("Ожидание ответа"));
        QVERIFY(shown(Form11, "Button4"));
        QCOMPARE(edit(Form11, "Edit4")->text(), QStringLiteral("1"));
        QCOMPARE(readFile(dir.path("archive")), archiveBytes);
        // The scan does not keep the archive open; it is opened only by an extraction.
        QVERIFY(!archiveOpen());
    }

    void keptOutputFieldReplacesTheSameFile()
    {
        WorkDir dir;
        const QList<QByteArray> members = {mixedBytes(900), "short", mixedBytes(40, 9)};
        writeArchive(dir.path("archive"), members);
        open();
        scan(dir.path("archive"));
        extract(dir.path("out"));
        for (int i = 0; i < members.size(); ++i) {
            if (i > 0)
                button(Form11, "Button4")->click();
            QCOMPARE(edit(Form11, "Edit5")->text(), dir.path("out"));
            QCOMPARE(readFile(dir.path("out")), members[i]);
        }
        QCOMPARE(status(), QStringLiteral("Успешно"));
    }

    void outputThatIsTheArchiveUnderAnotherTextFails_data()
    {
        QTest::addColumn<int>("membersBefore");
        QTest::newRow("first extraction") << 0;
        QTest::newRow("later extraction") << 1;
    }
    void outputThatIsTheArchiveUnderAnotherTextFails()
    {
        QFETCH(int, membersBefore);
        WorkDir dir;
        const QList<QByteArray> members = {mixedBytes(300), mixedBytes(200, 5)};
        writeArchive(dir.path("archive"), members);
        const QByteArray archiveBytes = readFile(dir.path("archive"));
        open();
        scan(dir.path("archive"));
        for (int i = 0; i < membersBefore; ++i)
            extract(dir.path("before"));
        const int fds = openDescriptors();
        const QString number = edit(Form11, "Edit4")->text();

        // WorkDir's folder is the current one, so "./archive" names the archive through different
        // text. The refusal therefore compares files, not text.
        extract(QStringLiteral("./archive"));
        QCOMPARE(status(), QStringLiteral("Ошибка"));
        QCOMPARE(readFile(dir.path("archive")), archiveBytes);
        QCOMPARE(openDescriptors(), fds);
        // The archive stays open only if an earlier extraction had opened it.
        QCOMPARE(archiveOpen(), membersBefore > 0);
        // Nothing was hidden: the click can be repeated under another name.
        QVERIFY(shown(Form11, "Button4"));
        QCOMPARE(edit(Form11, "Edit4")->text(), number);

        extract(dir.path("out"));
        // The retried click extracts the member that has not been written yet, which is
        // members[membersBefore].
        QCOMPARE(readFile(dir.path("out")), members[membersBefore]);
    }

    void archiveThatVanishesBeforeTheFirstExtractionCanBeRetried()
    {
        WorkDir dir;
        writeArchive(dir.path("archive"), {"abc"});
        open();
        scan(dir.path("archive"));
        QVERIFY(QFile::rename(dir.path("archive"), dir.path("moved")));
        const int fds = openDescriptors();

        // The archive's name no longer exists when the first extraction opens it.
        extract(dir.path("out"));
        QCOMPARE(status(), QStringLiteral("Ошибка"));
        QCOMPARE(openDescriptors(), fds);
        QVERIFY(shown(Form11, "Button4"));
        QVERIFY(Form11->LYN); // the archive is opened afresh at the next click

        // With the name restored, the same button finishes the extraction without a new scan.
        QVERIFY(QFile::rename(dir.path("moved"), dir.path("archive")));
        button(Form11, "Button4")->click();
        QCOMPARE(readFile(dir.path("out")), QByteArray("abc"));
        QCOMPARE(status(), QStringLiteral("Успешно"));
    }

    void archiveCutShortAfterItsScanFails_data()
    {
        QTest::addColumn<int>("membersBefore");
        QTest::addColumn<int>("keptBytes");
        // Each 300-byte member stays 300 bytes once encoded. The first member fills 0–299, its
        // separator 300–304 and the second member 305–604. So keeping 100, 302 or 400 bytes cuts
        // inside the first member, inside the separator, or inside the second member.
        QTest::newRow("inside the first member") << 0 << 100;
        QTest::newRow("inside the second member") << 1 << 400;
        QTest::newRow("inside the separator after the first") << 0 << 302;
    }
    void archiveCutShortAfterItsScanFails()
    {
        QFETCH(int, membersBefore);
        QFETCH(int, keptBytes);
        WorkDir dir;
        writeArchive(dir.path("archive"), {mixedBytes(300), mixedBytes(300, 3)});
        open();
        const int fds = openDescriptors();
        scan(dir.path("archive"));
        for (int i = 0; i < membersBefore; ++i)
            extract(dir.path("before"));
        QVERIFY(QFile::resize(dir.path("archive"), keptBytes));

        extract(dir.path("out"));
        QCOMPARE(status(), QStringLiteral("Ошибка"));
        // Unlike an archive that vanished, one cut short ends the run: both start buttons are
        // hidden.
        QVERIFY(!shown(Form11, "Button4"));
        QVERIFY(!shown(Form11, "Button3"));
        QCOMPARE(openDescriptors(), fds); // output and archive both closed
        QVERIFY(!archiveOpen());
    }

    // The key field takes a key of any length, as a pasted one may be.
    void keyLongerThanALineEditTakesByDefault()
    {
        WorkDir dir;
        // 40000 digits is more than a QLineEdit's default maxLength of 32767.
        const QByteArray key = typedDigits(40000, 3).toLatin1();
        const QByteArray member = mixedBytes(100000);
        writeArchive(dir.path("archive"), {member}, key);
        open();
        scan(dir.path("archive"));
        QCOMPARE(status(), QStringLiteral("Ожидание ответа"));

        extract(dir.path("out"), key);
        // The field keeps every digit, so the key is not cut off at the default limit.
        QCOMPARE(edit(Form11, "Edit7")->text().size(), key.size());
        QCOMPARE(status(), QStringLiteral("Успешно"));
        QCOMPARE(readFile(dir.path("out")), member);
    }

    void emptyKey_data()
    {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("member with bytes") << QByteArray("abc") << false;
        QTest::newRow("empty member") << QByteArray() << true;
    }
    void emptyKey()
    {
        QFETCH(QByteArray, member);
        QFETCH(bool, succeeds);
        WorkDir dir;
        writeArchive(dir.path("archive"), {member});
        open();
        const int fds = openDescriptors();
        scan(dir.path("archive"));

        extract(dir.path("out"), QByteArray());
        // With an empty key, a member that has bytes fails while an empty member succeeds.
        QCOMPARE(status(), succeeds ? QStringLiteral("Успешно") : QStringLiteral("Ошибка"));
        QCOMPARE(shown(Form11, "Label9"), succeeds);
        QVERIFY(!shown(Form11, "Button4"));
        // In both cases the output file is created, and it stays empty.
        QVERIFY(QFileInfo::exists(dir.path("out")));
        QCOMPARE(QFileInfo(dir.path("out")).size(), qint64(0));
        QCOMPARE(openDescriptors(), fds);
    }

    void preparationRunsOnEveryOk_data()
    {
        QTest::addColumn<bool>("withRecord");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("passwordFieldAfter");
        QTest::newRow("match") << true << DefaultPassword << DefaultPassword;
        QTest::newRow("mismatch") << true << "wrong"
                                  << "wrong";
        QTest::newRow("missing record") << false << DefaultPassword << "Ошибка";
    }
    void preparationRunsOnEveryOk()
    {
        QFETCH(bool, withRecord);
        QFETCH(QString, typed);
        QFETCH(QString, passwordFieldAfter);
        WorkDir dir(withRecord);
        Form11->showPlainly();
        // Values are set away from those an OK leaves behind. Finding them reset afterwards shows
        // that the preparation ran on this OK.
        Form11->DELTA = 7;
        Form11->LYN = false;
        unlock(Form11, typed);
        QCOMPARE(Form11->DELTA, 1);
        QVERIFY(Form11->LYN);
        // After a match or a mismatch the password field keeps what was typed. When the record is
        // missing it shows "Ошибка" instead.
        QCOMPARE(edit(Form11, "Edit1")->text(), passwordFieldAfter);
        QCOMPARE(status(), QStringLiteral("Ожидание"));
    }

    // The boundary table holds 99 members: an archive with more restores those 99, and the
    // step of the 99th then fails rather than report the archive done.
    void moreMembersThanTheTableHolds()
    {
        WorkDir dir;
        // 101 members: nothing but separators, and the bytes of the 99th.
        QList<QByteArray> members(101);
        // Index 98 is the 99th member; all the others are empty.
        members[98] = "ninety-nine";
        writeArchive(dir.path("archive"), members);
        open();
        scan(dir.path("archive"));
        QCOMPARE(status(), QStringLiteral("Ожидание ответа"));
        QLineEdit* number = edit(Form11, "Edit4");
        for (int m = 1; m <= 99; ++m) {
            QCOMPARE(number->text(), QString::number(m));
            // Two-digit numbers have to fit whole in the member field.
            QVERIFY2(showsWholeText(number), qPrintable(number->text()));
            extract(dir.path("out"));
        }
        QCOMPARE(status(), QStringLiteral("Ошибка"));
        QVERIFY(!shown(Form11, "Button4"));
        QVERIFY(!shown(Form11, "Label9"));
        // The 99th member's bytes were written even though its step then reports "Ошибка".
        QCOMPARE(readFile(dir.path("out")), QByteArray("ninety-nine"));
    }

    // The close box is "Назад": the menu comes back at once, the step runs on to its end, and
    // only then does the window leave; opened again it shows the step's outcome, with its start
    // button back. Nothing stops, so nothing fails.
    void closeBoxDuringAStepActsAsBack_data()
    {
        QTest::addColumn<bool>("duringScan");
        QTest::newRow("scan") << true;
        QTest::newRow("extraction") << false;
    }
    void closeBoxDuringAStepActsAsBack()
    {
        QFETCH(bool, duringScan);
        WorkDir dir;
        const QByteArray plain = mixedBytes(4096);
        writeArchive(dir.path("archive"), {plain, "second"});
        // A count of 0 at the end shows that closing this window does not end the program.
        QSignalSpy ending(Form1, &TForm1::programEnding);
        bool closedInsideStep = false;
        bool windowShownAfterClose = false;
        bool menuShownAfterClose = false;
        bool windowShownAfterStep = true;
        // While this object lives, the step pumps events, so the queued call below lands inside
        // the step.
        PumpBeforeEveryBlock everyBlock;

        // Button7 on the menu brings up Form11 in a modal run, and the lambda runs inside that
        // run.
        whileModal(button(Form1, "Button7"), [&] {
            unlock(Form11);
            if (!duringScan)
                scan(dir.path("archive"));
            // Runs inside the step's first pump.
            QMetaObject::invokeMethod(
                Form11,
                [&] {
                    closedInsideStep = Form11->isStepRunning();
                    Form11->close();
                    windowShownAfterClose = Form11->isVisible();
                    menuShownAfterClose = Form1->isVisible();
                },
                Qt::QueuedConnection);
            if (duringScan)
                scan(dir.path("archive"));
            else
                extract(dir.path("out"));
            // This is read only after the step has returned, that is, after the close that came
            // during it.
            windowShownAfterStep = Form11->isVisible();
        });

        QVERIFY(closedInsideStep);
        QVERIFY(windowShownAfterClose);
        QVERIFY(menuShownAfterClose);
        QVERIFY(!windowShownAfterStep);
        QCOMPARE(ending.count(), 0);
        QVERIFY(Form1->isVisible());

        Form11->showPlainly();
        QCOMPARE(status(), QStringLiteral("Ожидание ответа"));
        QVERIFY(shown(Form11, "Button4"));
        // A scan leaves member 1 current; an extraction of member 1 leaves member 2 current.
        QCOMPARE(edit(Form11, "Edit4")->text(),
                 duringScan ? QStringLiteral("1") : QStringLiteral("2"));
        if (!duringScan)
            QCOMPARE(readFile(dir.path("out")), plain);
        // The window goes on from where the step left it.
        if (duringScan)
            extract(dir.path("out"));
        extract(dir.path("out2"));
        QCOMPARE(status(), QStringLiteral("Успешно"));
        QCOMPARE(readFile(dir.path("out2")), QByteArrayLiteral("second"));
        // No file in the folder is still held open once the window has finished.
        QCOMPARE(testFilesHeld(dir.path()), QStringList());
    }

    // An output that waits on its reader, a pipe or a device, may never take the member: there
    // the close box stops the extraction, which fails, and the window leaves.
    void closeBoxStopsAnExtractionIntoAStalledPipe()
    {
        WorkDir dir;
        // A megabyte is far more than a pipe holds unread, so writing the member stalls.
        writeArchive(dir.path("archive"), {mixedBytes(1 << 20)});
        const QByteArray fifo = QFile::encodeName(dir.path("fifo"));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        // Holds the pipe open and never reads it, until the step has had its chance to stop.
        static int s_reader = -1;
        static int s_pumpsAfterClose = -1;
        // O_NONBLOCK lets this open return without waiting for a writer. Having a reader then lets
        // the extraction open the pipe for writing.
        s_reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(s_reader >= 0);
        s_pumpsAfterClose = -1;
        // The hook runs at every pump. It closes the window once, at the first pump of the
        // extraction.
        EventPump::setProcessEventsForTesting([] {
            QCoreApplication::processEvents();
            // The extraction runs once the member number is shown and its button hidden.
            if (s_pumpsAfterClose < 0 && Form11->isStepRunning() && shown(Form11, "Edit4") &&
                !shown(Form11, "Button4")) {
                Form11->close();
                s_pumpsAfterClose = 0;
            } else if (s_pumpsAfterClose >= 0 && ++s_pumpsAfterClose > 2) {
                // The close box did not stop it: the reader drains the pipe so that it ends.
                char buffer[65536];
                while (::read(s_reader, buffer, sizeof buffer) > 0) {
                }
            }
        });
        bool windowShownAfterStep = true;
        whileModal(button(Form1, "Button7"), [&] {
            unlock(Form11);
            scan(dir.path("archive"));
            extract(dir.path("fifo"));
            windowShownAfterStep = Form11->isVisible();
        });
        // The hook is removed before the checks, so later pumps do not touch Form11.
        EventPump::setProcessEventsForTesting(nullptr);
        ::close(s_reader);

        // A count of 0 means the extraction ended at the first pump after the close, and the
        // draining branch never ran.
        QCOMPARE(s_pumpsAfterClose, 0);
        QVERIFY(!windowShownAfterStep);
        QCOMPARE(status(), QStringLiteral("Ошибка"));
        QVERIFY(!archiveOpen());
        QCOMPARE(testFilesHeld(dir.path()), QStringList());
    }

    void backDuringAStepWaitsForItsEnd()
    {
        WorkDir dir;
        const QByteArray plain = mixedBytes(4096);
        writeArchive(dir.path("archive"), {plain});
        bool backInsideStep = false;
        bool windowShownAfterBack = false;
        bool menuShownAfterBack = false;
        bool windowShownAfterStep = true;

        whileModal(button(Form1, "Button7"), [&] {
            unlock(Form11);
            scan(dir.path("archive"));
            // Runs inside the extraction's first pump.
            QMetaObject::invokeMethod(
                Form11,
                [&] {
                    backInsideStep = Form11->isStepRunning();
                    // Button2 is clicked while the extraction is still running.
                    button(Form11, "Button2")->click();
                    windowShownAfterBack = Form11->isVisible();
                    menuShownAfterBack = Form1->isVisible();
                },
                Qt::QueuedConnection);
            extract(dir.path("out"));
            windowShownAfterStep = Form11->isVisible();
        });

        QVERIFY(backInsideStep);
        QVERIFY(windowShownAfterBack);
        QVERIFY(menuShownAfterBack);
        QVERIFY(!windowShownAfterStep);
        QVERIFY(!Form11->isVisible());
        QVERIFY(Form1->isVisible());
        // The step ran to its end despite the Back click, and the member was written whole.
        QCOMPARE(status(), QStringLiteral("Успешно"));
        QCOMPARE(readFile(dir.path("out")), plain);
    }
};

QTEST_MAIN(TestDecryptArchiveWindow)
#include "test_decrypt_archive_window.moc"
