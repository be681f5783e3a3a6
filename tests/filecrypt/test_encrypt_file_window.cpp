/*
 * Drives the encrypt-file window Form7 through its fields and buttons and checks both what a user
 * would see and what lands on disk. Each test fills the source (Edit2), destination (Edit4) and
 * key-length (Edit3) fields and clicks Button3. It then reads the status field Edit6, which
 * widgets are shown, the key in Edit5, and the destination bytes, which are compared with
 * byteByByte of the source and that key. The helpers encrypt, backAndReopen and verifyDone hold
 * the shared click sequences. Every test works in a fresh WorkDir and relies on relative names
 * such as "plain.bin" resolving inside it.
 */
#include "app/main_menu_window.h"
#include "app/window_registry.h"
#include "cipher/digit_key.h"
#include "filecrypt/encrypt_file_window.h"
#include "test_mount.h"
#include "window_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

using namespace Vexlock;
using namespace TestSupport;

namespace {

// True only for a non-empty run of the digits 0 to 8; an empty key fails because "+" needs at
// least one character.
bool isDigitKey(const QString& key)
{
    // Static, so the pattern is compiled once and reused by every call.
    static const QRegularExpression digits(QStringLiteral("^[0-8]+$"));
    return digits.match(key).hasMatch();
}

} // namespace

class TestEncryptFileWindow : public WindowTest
{
    Q_OBJECT

    QString status() const { return edit(Form7, "Edit6")->text(); }

    // Every test checks the outcome right after this returns, so they rely on the Button3 click
    // running the whole step before it returns, pumping events on the way;
    // editsDuringTheRunDoNotAffectIt uses that pump.
    void encrypt(const QString& source, const QString& destination, const QString& keyLength = "6")
    {
        edit(Form7, "Edit2")->setText(source);
        edit(Form7, "Edit4")->setText(destination);
        edit(Form7, "Edit3")->setText(keyLength);
        button(Form7, "Button3")->click();
    }

    // Button2 must hide Form7 and show the menu, and the menu's Button1 must show the same Form7
    // again, so callers can check which state survives a round trip through the menu.
    void backAndReopen()
    {
        button(Form7, "Button2")->click();
        QVERIFY(!Form7->isVisible());
        QVERIFY(Form1->isVisible());
        button(Form1, "Button1")->click();
        QVERIFY(Form7->isVisible());
    }

    // The done state: the key and its buttons in place of "Зашифровать".
    void verifyDone()
    {
        QCOMPARE(status(), QStringLiteral("Успешно"));
        QVERIFY(!shown(Form7, "Button3"));
        for (const char* name : {"Label8", "Edit5", "Button5", "Button4"})
            QVERIFY2(shown(Form7, name), name);
    }

private slots:
    // Worked cases: "500" is written back as "200" and gives a 200-digit key, "2" becomes "3", and
    // "abc" falls back to "3". " 6" and "$10" parse as they are and stay in the field unchanged,
    // with "$10" read as hexadecimal 16.
    void keyLengthFromTheField_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shownAfter");
        QTest::addColumn<int>("digits");
        QTest::newRow("above the range") << "500"
                                         << "200" << 200;
        QTest::newRow("not a number") << "abc"
                                      << "3" << 3;
        QTest::newRow("leading blank kept") << " 6"
                                            << " 6" << 6;
        QTest::newRow("in range") << "6"
                                  << "6" << 6;
        QTest::newRow("below the range") << "2"
                                         << "3" << 3;
        QTest::newRow("hexadecimal kept") << "$10"
                                          << "$10" << 16;
    }
    void keyLengthFromTheField()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shownAfter);
        QFETCH(int, digits);
        WorkDir dir;
        // 5000 random bytes from seed 1, so every row encrypts the same input and only the key
        // differs.
        const QByteArray plain = randomBytes(5000, 1);
        writeFile(dir.path("plain.bin"), plain);
        openUnlocked(Form7);

        encrypt("plain.bin", "secret.bin", typed);

        verifyDone();
        // The field shows the clamped value only when the typed text was out of range or not a
        // number; valid text stays exactly as typed.
        QCOMPARE(edit(Form7, "Edit3")->text(), shownAfter);
        const QString key = edit(Form7, "Edit5")->text();
        QCOMPARE(key.size(), digits);
        // Shown from its first digit, however long.
        QCOMPARE(edit(Form7, "Edit5")->cursorPosition(), 0);
        // Drawn from 0..8 only: a 9 in a key of up to 200 digits would hardly escape.
        QVERIFY2(isDigitKey(key), qPrintable(key));
        // The whole file must match an encoding with the key's Latin-1 digit bytes, so a key that
        // differs from the one shown would fail here.
        QCOMPARE(readFile(dir.path("secret.bin")),
                 byteByByte(plain, key.toLatin1(), Direction::Encode));
    }

    // Failures before the key is drawn: nothing is read from Edit3, no key appears, and the
    // start button is gone for good, also after Back and reopening.
    void failureBeforeTheKey_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<bool>("destinationAppears");
        QTest::newRow("missing source") << "missing.bin"
                                        << "secret.bin" << false;
        QTest::newRow("source is a folder") << "folder"
                                            << "secret.bin" << false;
        QTest::newRow("destination in a missing folder") << "plain.bin"
                                                         << "nowhere/secret.bin" << false;
        QTest::newRow("destination is a folder") << "plain.bin"
                                                 << "folder" << true;
        QTest::newRow("destination through a file") << "plain.bin"
                                                    << "plain.bin/secret.bin" << false;
        QTest::newRow("destination name over 255 bytes")
            << "plain.bin" << QString(256, QChar(u'ж')) << false;
    }
    // Key length "500" is a probe: had Edit3 been read, it would now show "200", so the unchanged
    // "500" below proves the step failed before reading it.
    void failureBeforeTheKey()
    {
        QFETCH(QString, source);
        QFETCH(QString, destination);
        QFETCH(bool, destinationAppears);
        WorkDir dir;
        const QByteArray plain = randomBytes(1000, 2);
        writeFile(dir.path("plain.bin"), plain);
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        openUnlocked(Form7);
        // Counted after the window is open, so only descriptors the step itself opens are
        // compared; an equal count afterwards means it closed every one.
        const int descriptors = openDescriptors();

        encrypt(source, destination, "500");

        QCOMPARE(status(), QStringLiteral("Ошибка"));
        QCOMPARE(edit(Form7, "Edit3")->text(), QStringLiteral("500"));
        // Only the "destination is a folder" row expects the path to exist, because the folder was
        // made beforehand, not by the step.
        QCOMPARE(QFileInfo::exists(dir.path(destination)), destinationAppears);
        // The source must come through a failed step byte for byte unchanged.
        QCOMPARE(readFile(dir.path("plain.bin")), plain);
        QCOMPARE(openDescriptors(), descriptors);
        for (const char* name : {"Button3", "Label8", "Edit5", "Button5", "Button4"})
            QVERIFY2(!shown(Form7, name), name);

        // The error status and the hidden start button must both survive Back and reopening, while
        // the source field stays usable.
        backAndReopen();
        QCOMPARE(status(), QStringLiteral("Ошибка"));
        QVERIFY(!shown(Form7, "Button3"));
        QVERIFY(shown(Form7, "Edit2"));
    }

    void emptySourceStillGetsAKey()
    {
        WorkDir dir;
        writeFile(dir.path("empty.bin"), {});
        // The destination is filled first, so a size of 0 afterwards proves the step truncated it
        // instead of leaving the old bytes.
        writeFile(dir.path("secret.bin"), "old contents");
        openUnlocked(Form7);

        encrypt("empty.bin", "secret.bin");

        verifyDone();
        QCOMPARE(QFileInfo(dir.path("secret.bin")).size(), 0);
        // An empty source still draws a key of the default length 6 and shows it.
        QCOMPARE(edit(Form7, "Edit5")->text().size(), 6);
    }

    // 200 Cyrillic letters are 400 bytes, which exFAT holds (255 UTF-16 units): the file system
    // decides, not a count of bytes.
    void longNameTheFileSystemHolds()
    {
        WorkDir dir;
        const TestMount mount(TestMount::Kind::ExFat, dir.path("ex.img"), dir.path("ex"));
        // Ends the test early when the exFAT image could not be mounted, so a machine without that
        // support does not report a failure.
        SKIP_UNLESS_MOUNTED(mount);
        const QByteArray plain = randomBytes(5000, 3);
        writeFile(dir.path("plain.bin"), plain);
        const QString destination = "ex/" + QString(200, QChar(u'ж'));
        openUnlocked(Form7);

        encrypt("plain.bin", destination);

        verifyDone();
        // verifyDone's QVERIFY returns only from verifyDone, so this check stops the test before
        // the key and the file are read after a failed run.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(readFile(dir.path(destination)),
                 byteByByte(plain, edit(Form7, "Edit5")->text().toLatin1(), Direction::Encode));
    }

    // "Ok" brings the start button back and keeps the status; the next run draws a new key.
    void okReadiesTheNextRun_data()
    {
        QTest::addColumn<bool>("copyFirst");
        QTest::addColumn<QString>("statusKept");
        QTest::newRow("after success") << false << "Успешно";
        QTest::newRow("after copying") << true << "Скопировано в буфер обмена";
    }
    // Button5 (copy) changes the status, so the row with copyFirst shows that Ok keeps whichever
    // status was last shown.
    void okReadiesTheNextRun()
    {
        QFETCH(bool, copyFirst);
        QFETCH(QString, statusKept);
        WorkDir dir;
        const QByteArray plain = randomBytes(3000, 3);
        writeFile(dir.path("plain.bin"), plain);
        openUnlocked(Form7);
        // Key length "200" stays in Edit3 after Ok, so the second run also draws 200 digits
        // without retyping it.
        encrypt("plain.bin", "first.bin", "200");
        verifyDone();
        const QString firstKey = edit(Form7, "Edit5")->text();
        if (copyFirst)
            button(Form7, "Button5")->click();

        button(Form7, "Button4")->click();

        QCOMPARE(status(), statusKept);
        QVERIFY(shown(Form7, "Button3"));
        for (const char* name : {"Label8", "Edit5", "Button5", "Button4"})
            QVERIFY2(!shown(Form7, name), name);
        // The source field is kept, so the second run needs only a new destination.
        QCOMPARE(edit(Form7, "Edit2")->text(), QStringLiteral("plain.bin"));

        edit(Form7, "Edit4")->setText("second.bin");
        button(Form7, "Button3")->click();
        verifyDone();
        const QString secondKey = edit(Form7, "Edit5")->text();
        QCOMPARE(secondKey.size(), 200);
        // Two 200-digit keys drawn from nine digits practically never repeat, so equality would
        // mean the key was reused.
        QVERIFY(secondKey != firstKey);
        QCOMPARE(readFile(dir.path("second.bin")),
                 byteByByte(plain, secondKey.toLatin1(), Direction::Encode));
    }

    void copyPutsExactlyTheKeyOnTheClipboard()
    {
        WorkDir dir;
        writeFile(dir.path("plain.bin"), "some text");
        // Every key becomes a run of '7' of the asked length; with the default length 6 the key is
        // "777777", so the clipboard text can be compared exactly.
        setKeyGeneratorForTesting([](int length) { return QByteArray(length, '7'); });
        openUnlocked(Form7);
        encrypt("plain.bin", "secret.bin");
        // A different clipboard text beforehand ensures a stale clipboard cannot pass the check
        // below.
        QApplication::clipboard()->setText("something else");

        button(Form7, "Button5")->click();

        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("777777"));
        QCOMPARE(status(), QStringLiteral("Скопировано в буфер обмена"));
        // Wider than the field: the whole text is in its tool tip.
        QCOMPARE(edit(Form7, "Edit6")->toolTip(), QStringLiteral("Скопировано в буфер обмена"));
        QCOMPARE(edit(Form7, "Edit5")->text(), QStringLiteral("777777"));
        QVERIFY(shown(Form7, "Edit5"));
        QVERIFY(shown(Form7, "Button4"));
    }

    // The paths and the key length are taken before the first byte: edits made while the
    // run pumps change nothing of it.
    void editsDuringTheRunDoNotAffectIt()
    {
        WorkDir dir;
        // 3 MiB so that the step still has data left after the event loop first runs inside it.
        const QByteArray plain = randomBytes(3 * 1024 * 1024, 4);
        writeFile(dir.path("plain.bin"), plain);
        openUnlocked(Form7);
        QString statusDuringRun;
        bool startHidden = false;
        // The zero-delay timer fires at the first event-loop pass, which happens inside the step's
        // pump because the test does not return to an event loop before the click. It records the
        // status and the start button, then rewrites all three fields.
        QTimer::singleShot(0, Form7, [&] {
            statusDuringRun = status();
            startHidden = !shown(Form7, "Button3");
            edit(Form7, "Edit2")->setText("other.bin");
            edit(Form7, "Edit3")->setText("150");
            edit(Form7, "Edit4")->setText("elsewhere.bin");
        });

        // Length "9" against the "150" typed during the run: a 9-digit key proves Edit3 was read
        // only once, at the start.
        encrypt("plain.bin", "secret.bin", "9");

        QCOMPARE(statusDuringRun, QStringLiteral("Выполнение"));
        QVERIFY(startHidden);
        verifyDone();
        const QString key = edit(Form7, "Edit5")->text();
        QCOMPARE(key.size(), 9);
        QCOMPARE(readFile(dir.path("secret.bin")),
                 byteByByte(plain, key.toLatin1(), Direction::Encode));
        // No file appears under the destination typed mid-run.
        QVERIFY(!QFileInfo::exists(dir.path("elsewhere.bin")));
    }
};

QTEST_MAIN(TestEncryptFileWindow)
#include "test_encrypt_file_window.moc"
