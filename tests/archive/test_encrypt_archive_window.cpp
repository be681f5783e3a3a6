#include "app/main_menu_window.h"
#include "app/window_registry.h"
#include "archive/encrypt_archive_window.h"
#include "cipher/digit_key.h"
#include "container/archive_scan.h"
#include "filecrypt/encrypt_file_window.h"
#include "injected_run.h"
#include "window_test_support.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace Vexlock;
using namespace TestSupport;

namespace {

const QByteArray Sep = QByteArrayLiteral("|end|");

// Every byte value, several times over, so that each key position meets many bytes.
QByteArray mixedBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 256) & 0xFF);
    return bytes;
}

} // namespace

class TestEncryptArchiveWindow : public WindowTest
{
    Q_OBJECT

private:
    static QByteArray key() { return Form10->K0; }
    static void open()
    {
        Form10->showPlainly();
        unlock(Form10);
        QVERIFY(shown(Form10, "Button3"));
    }

    // The paths stage's "Начать шифрование" with the given texts.
    static void startArchive(const QString& source, const QString& archive,
                             const QString& keyLength = QStringLiteral("6"))
    {
        edit(Form10, "Edit2")->setText(source);
        edit(Form10, "Edit3")->setText(archive);
        edit(Form10, "Edit4")->setText(keyLength);
        button(Form10, "Button3")->click();
    }

    // From the choice stage: "Добавить файл в архив", then "Продолжить шифрование".
    static void addMember(const QString& source)
    {
        button(Form10, "BitBtn1")->click();
        edit(Form10, "Edit2")->setText(source);
        button(Form10, "Button4")->click();
    }

    static QString status() { return edit(Form10, "Edit6")->text(); }

    // The buttons that start a step or move to another stage, and Back (browse buttons are
    // neither).
    static QStringList shownButtons()
    {
        QStringList names;
        for (const char* name :
             {"Button1", "Button2", "Button3", "Button4", "Button5", "BitBtn1", "BitBtn4"})
            if (shown(Form10, name))
                names << QString::fromLatin1(name);
        return names;
    }

private slots:
    // Edit2 takes a dropped file while it holds the source path, never once it shows the key.
    void droppedFileReplacesOnlyAPath()
    {
        WorkDir dir;
        writeFile(dir.path("plain"), "data");
        open();
        QVERIFY(dropFileOn(edit(Form10, "Edit2"), dir.path("plain")));
        QCOMPARE(edit(Form10, "Edit2")->text(), dir.path("plain"));
        startArchive(dir.path("plain"), dir.path("archive"));
        button(Form10, "BitBtn4")->click();
        const QString shownKey = edit(Form10, "Edit2")->text();
        QCOMPARE(shownKey, QString::fromLatin1(key()));

        QVERIFY(!dropFileOn(edit(Form10, "Edit2"), dir.path("plain")));
        QCOMPARE(edit(Form10, "Edit2")->text(), shownKey);
    }

    void keyLengthFieldDecidesTheKey_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("fieldAfter");
        QTest::newRow("default") << "6" << 6 << "6";
        QTest::newRow("above the maximum") << "500" << 200 << "200";
        QTest::newRow("not a number") << "abc" << 3 << "3";
        QTest::newRow("below the minimum") << "2" << 3 << "3";
        QTest::newRow("empty") << "" << 3 << "3";
    }
    void keyLengthFieldDecidesTheKey()
    {
        QFETCH(QString, typed);
        QFETCH(int, length);
        QFETCH(QString, fieldAfter);
        WorkDir dir;
        const QByteArray plain = mixedBytes(3000);
        writeFile(dir.path("plain"), plain);
        open();

        startArchive(dir.path("plain"), dir.path("archive"), typed);
        QCOMPARE(status(), QStringLiteral("Успешно"));
        QCOMPARE(edit(Form10, "Edit4")->text(), fieldAfter);
        button(Form10, "BitBtn4")->click();

        // The key shown is the one the member was encoded with.
        const QByteArray shownKey = edit(Form10, "Edit2")->text().toLatin1();
        QCOMPARE(shownKey.size(), length);
        QCOMPARE(edit(Form10, "Edit2")->cursorPosition(), 0); // from its first digit

        for (char digit : shownKey)
            QVERIFY2(digit >= '0' && digit <= '8', shownKey.constData());
        QCOMPARE(readFile(dir.path("archive")),
                 transformed(plain, shownKey, Direction::Encode) + Sep);
    }

    void equalPathTextsDoNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("an existing file") << "plain";
        QTest::newRow("both empty") << "";
    }
    void equalPathTextsDoNothing()
    {
        QFETCH(QString, name);
        WorkDir dir;
        writeFile(dir.path("plain"), "data");
        open();
        const QString path = name.isEmpty() ? QString() : dir.path(name);

        startArchive(path, path, QStringLiteral("500"));
        QCOMPARE(status(), QStringLiteral("Ожидание"));
        QVERIFY(shown(Form10, "Button3"));
        QCOMPARE(edit(Form10, "Edit4")->text(), QStringLiteral("500"));
        QCOMPARE(readFile(dir.path("plain")), QByteArray("data"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2); // md5 and plain
    }

    void membersFollowOneAnotherUnderOneKey()
    {
        WorkDir dir;
        const QByteArray first = mixedBytes(1000);
        writeFile(dir.path("first"), first);
        writeFile(dir.path("empty"), {});
        open();

        startArchive(dir.path("empty"), dir.path("archive"));
        // An empty source adds the separator alone.
        QCOMPARE(readFile(dir.path("archive")), Sep);
        QCOMPARE(shownButtons(), (QStringList{"Button2", "BitBtn1", "BitBtn4"}));

        addMember(dir.path("first"));
        QCOMPARE(status(), QStringLiteral("Успешно"));
        QCOMPARE(shownButtons(), (QStringList{"Button2", "BitBtn1", "BitBtn4"}));
        QVERIFY(!shown(Form10, "Edit2"));
        addMember(dir.path("empty"));
        // The key position counter starts anew with every member.
        QCOMPARE(readFile(dir.path("archive")),
                 Sep + transformed(first, key(), Direction::Encode) + Sep + Sep);
    }

    void addingAFileKeepsThePreviousSource()
    {
        WorkDir dir;
        const QByteArray plain = mixedBytes(700);
        writeFile(dir.path("plain"), plain);
        open();
        startArchive(dir.path("plain"), dir.path("archive"));

        button(Form10, "BitBtn1")->click();
        QCOMPARE(shownButtons(), (QStringList{"Button2", "Button4"}));
        QVERIFY(shown(Form10, "BitBtn2"));
        QVERIFY(shown(Form10, "Edit2") && shown(Form10, "Label4"));
        QCOMPARE(edit(Form10, "Edit2")->text(), dir.path("plain"));
        QCOMPARE(status(), QStringLiteral("Успешно"));

        button(Form10, "Button4")->click();
        QCOMPARE(status(), QStringLiteral("Успешно"));
        const QByteArray member = transformed(plain, key(), Direction::Encode) + Sep;
        QCOMPARE(readFile(dir.path("archive")), member + member);
    }

    void finishingShowsTheKeyAndClosesTheArchive()
    {
        WorkDir dir;
        writeFile(dir.path("plain"), "one member");
        open();
        const int fds = openDescriptors();
        startArchive(dir.path("plain"), dir.path("archive"));
        QCOMPARE(openDescriptors(), fds + 1); // the archive stays open for further members

        button(Form10, "BitBtn4")->click();
        QCOMPARE(openDescriptors(), fds);
        QCOMPARE(shownButtons(), (QStringList{"Button2", "Button5"}));
        QVERIFY(shown(Form10, "Label8") && shown(Form10, "Edit2"));
        QVERIFY(!shown(Form10, "Label7") && !shown(Form10, "Edit6"));
        QCOMPARE(edit(Form10, "Edit2")->text().toLatin1(), key());

        EventPump pump;
        QCOMPARE(scanArchive(dir.path("archive"), pump).count(), 1);
        // One member of 10 bytes and its separator.
        QCOMPARE(QFileInfo(dir.path("archive")).size(), qint64(15));
    }

    void copyPutsTheKeyFieldOnTheClipboard()
    {
        WorkDir dir;
        writeFile(dir.path("plain"), "x");
        open();
        startArchive(dir.path("plain"), dir.path("archive"));
        button(Form10, "BitBtn4")->click();
        QClipboard* clipboard = QGuiApplication::clipboard();

        button(Form10, "Button5")->click();
        QCOMPARE(clipboard->text(), QString::fromLatin1(key()));
        // The field is an ordinary edit: whatever it holds is what is copied.
        edit(Form10, "Edit2")->setText(QStringLiteral("12 34"));
        button(Form10, "Button5")->click();
        QCOMPARE(clipboard->text(), QStringLiteral("12 34"));
        QCOMPARE(status(), QStringLiteral("Скопировано в буфер обмена"));
        QVERIFY(!shown(Form10, "Edit6"));
    }

    // Syncing or closing the archive fails as it is finished (on NFS a failed close means the
    // bytes are not on the server): the key still shows, since the members may be whole, and the
    // status field comes back with "Ошибка" instead of hiding the failure.
    void failedFinishShowsTheKeyAndTheError_data()
    {
        QTest::addColumn<QString>("failing"); // a path in the work folder, empty: the folder
        QTest::addColumn<QString>("call");
        QTest::newRow("the archive's sync") << "archive"
                                            << "fsync";
        QTest::newRow("its folder's sync") << ""
                                           << "fsync";
        QTest::newRow("closing it") << "archive"
                                    << "close";
    }
    void failedFinishShowsTheKeyAndTheError()
    {
        QFETCH(QString, failing);
        QFETCH(QString, call);
        if (!isInjectedRun()) {
            if (!injectionRefused().isEmpty())
                QSKIP(qPrintable(injectionRefused()));
            WorkDir dir;
            writeFile(dir.path("plain"), mixedBytes(100'000));
            QVERIFY(runInjected({"-P", failing.isEmpty() ? dir.path() : dir.path(failing), "-e",
                                 "trace=" + call, "-e", "inject=" + call + ":error=EIO"},
                                dir.path()));
            QCOMPARE(readFile(dir.path("plain")), mixedBytes(100'000));
            return;
        }
        const QString folder = injectedRunFolder();
        open();
        startArchive(folder + "/plain", folder + "/archive");
        QCOMPARE(status(), QStringLiteral("Успешно"));

        button(Form10, "BitBtn4")->click();
        QCOMPARE(shownButtons(), (QStringList{"Button2", "Button5"}));
        QVERIFY(shown(Form10, "Label8") && shown(Form10, "Edit2"));
        QCOMPARE(edit(Form10, "Edit2")->text().toLatin1(), key());
        QVERIFY(shown(Form10, "Label7") && shown(Form10, "Edit6"));
        QCOMPARE(status(), QStringLiteral("Ошибка"));
        QCOMPARE(readFile(folder + "/archive"),
                 transformed(mixedBytes(100'000), key(), Direction::Encode) + Sep);

        // "Копировать" works as ever, and its text replaces the error.
        button(Form10, "Button5")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromLatin1(key()));
        QCOMPARE(status(), QStringLiteral("Скопировано в буфер обмена"));
    }

    void failedFirstStepLeavesOnlyBack_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("archive");
        QTest::addColumn<bool>("archiveCreated");
        QTest::newRow("missing source") << "missing"
                                        << "archive" << true;
        QTest::newRow("source is a folder") << "folder"
                                            << "archive" << true;
        QTest::newRow("archive names the source") << "plain"
                                                  << "./plain" << false;
        QTest::newRow("archive in a missing folder") << "plain"
                                                     << "nowhere/archive" << false;
        QTest::newRow("archive on a full device") << "plain"
                                                  << "/dev/full" << false;
    }
    void failedFirstStepLeavesOnlyBack()
    {
        QFETCH(QString, source);
        QFETCH(QString, archive);
        QFETCH(bool, archiveCreated);
        WorkDir dir;
        writeFile(dir.path("plain"), "source bytes");
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        open();
        const int fds = openDescriptors();

        startArchive(dir.path(source), archive.startsWith('/') ? archive : dir.path(archive));
        QCOMPARE(status(), QStringLiteral("Ошибка"));
        QCOMPARE(shownButtons(), QStringList{"Button2"});
        QCOMPARE(openDescriptors(), fds);
        QCOMPARE(readFile(dir.path("plain")), QByteArray("source bytes"));
        if (archiveCreated)
            QCOMPARE(QFileInfo(dir.path("archive")).size(), qint64(0));
        QCOMPARE(QFileInfo::exists(dir.path("archive")), archiveCreated);
    }

    // A further source whose encoded bytes would read as a separator is refused: "Ошибка", the
    // archive is cut back to its last complete member and stays open, and the user may add
    // another file or finish and see the key.
    void refusedFurtherMemberLeavesTheArchiveUsable_data()
    {
        QTest::addColumn<bool>("addAnother");
        QTest::newRow("then another file") << true;
        QTest::newRow("then finish") << false;
    }
    void refusedFurtherMemberLeavesTheArchiveUsable()
    {
        QFETCH(bool, addAnother);
        WorkDir dir;
        setKeyGeneratorForTesting([](int) { return QByteArray("123456"); });
        const QByteArray first = mixedBytes(500);
        writeFile(dir.path("first"), first);
        // Decoded so that the encoded member holds "|end|" after a block and a half.
        QByteArray falseSeparator = mixedBytes(BlockSize + BlockSize / 2);
        falseSeparator.replace('|', 'x') += "|end|tail";
        writeFile(dir.path("refused"), transformed(falseSeparator, "123456", Direction::Decode));
        writeFile(dir.path("last"), "last member");
        open();
        const int fds = openDescriptors();
        startArchive(dir.path("first"), dir.path("archive"));
        const QByteArray firstMember = transformed(first, key(), Direction::Encode) + Sep;

        addMember(dir.path("refused"));
        QCOMPARE(status(), QStringLiteral("Ошибка"));
        QCOMPARE(shownButtons(), (QStringList{"Button2", "BitBtn1", "BitBtn4"}));
        QVERIFY(!shown(Form10, "Edit2") && !shown(Form10, "BitBtn2"));
        QCOMPARE(openDescriptors(), fds + 1); // the archive only
        QCOMPARE(readFile(dir.path("archive")), firstMember);

        QByteArray expected = firstMember;
        if (addAnother) {
            addMember(dir.path("last"));
            QCOMPARE(status(), QStringLiteral("Успешно"));
            expected += transformed("last member", key(), Direction::Encode) + Sep;
        }
        button(Form10, "BitBtn4")->click();
        QCOMPARE(edit(Form10, "Edit2")->text().toLatin1(), key());
        QVERIFY(shown(Form10, "Button5"));
        QCOMPARE(openDescriptors(), fds);
        QCOMPARE(readFile(dir.path("archive")), expected);
    }

    void archiveAsFurtherSourceFails_data()
    {
        QTest::addColumn<QString>("furtherSource");
        QTest::newRow("same text") << "archive";
        QTest::newRow("another text") << "./archive";
    }
    void archiveAsFurtherSourceFails()
    {
        QFETCH(QString, furtherSource);
        WorkDir dir;
        const QByteArray plain = mixedBytes(500);
        writeFile(dir.path("plain"), plain);
        open();
        const int fds = openDescriptors();
        startArchive(dir.path("plain"), dir.path("archive"));
        const QByteArray member = transformed(plain, key(), Direction::Encode) + Sep;

        addMember(furtherSource == QLatin1String("archive") ? dir.path("archive") : furtherSource);
        QCOMPARE(status(), QStringLiteral("Ошибка"));
        QCOMPARE(shownButtons(), QStringList{"Button2"});
        QCOMPARE(openDescriptors(), fds); // the archive is closed, never to be finished
        QVERIFY(!shown(Form10, "Label8"));
        QCOMPARE(readFile(dir.path("archive")), member);
        EventPump pump;
        QCOMPARE(scanArchive(dir.path("archive"), pump).count(), 1);
    }

    void memberThatWouldBeMisreadIsRefused_data()
    {
        QTest::addColumn<QByteArray>("firstSource");
        QTest::addColumn<QByteArray>("furtherSource"); // empty: the first member fails
        QTest::addColumn<QByteArray>("archiveAfter");
        // With a key of zeros the encoded bytes are the plain bytes. The refused member is cut
        // off: a refused first member leaves the archive empty, and only Back; after a refused
        // further member the archive can take another member or be finished.
        QTest::newRow("first member holds the separator")
            << QByteArray("ab|end|cd") << QByteArray() << QByteArray();
        QTest::newRow("first member ends like the separator")
            << QByteArray("ab|end") << QByteArray() << QByteArray();
        QTest::newRow("further member starts with its tail")
            << QByteArray("ok") << QByteArray("end|x") << QByteArray("ok|end|");
    }
    void memberThatWouldBeMisreadIsRefused()
    {
        QFETCH(QByteArray, firstSource);
        QFETCH(QByteArray, furtherSource);
        QFETCH(QByteArray, archiveAfter);
        WorkDir dir;
        writeFile(dir.path("first"), firstSource);
        writeFile(dir.path("further"), furtherSource);
        setKeyGeneratorForTesting([](int length) { return QByteArray(length, '0'); });
        open();
        const int fds = openDescriptors();

        startArchive(dir.path("first"), dir.path("archive"));
        if (!furtherSource.isEmpty())
            addMember(dir.path("further"));
        QCOMPARE(status(), QStringLiteral("Ошибка"));
        if (furtherSource.isEmpty()) {
            QCOMPARE(shownButtons(), QStringList{"Button2"});
            QCOMPARE(openDescriptors(), fds);
        } else {
            QCOMPARE(shownButtons(), (QStringList{"Button2", "BitBtn1", "BitBtn4"}));
            QCOMPARE(openDescriptors(), fds + 1);
        }
        QCOMPARE(readFile(dir.path("archive")), archiveAfter);
    }

    void missingRecordFailsIntoTheHiddenStatusField()
    {
        WorkDir dir(false);
        Form10->showPlainly();
        unlock(Form10);
        QCOMPARE(edit(Form10, "Edit1")->text(), DefaultPassword);
        QVERIFY(shown(Form10, "Button1"));
        QVERIFY(!shown(Form10, "Edit6"));

        writeFile(dir.path("md5"), recordOf(DefaultPassword));
        unlock(Form10);
        QVERIFY(shown(Form10, "Button3"));
        QVERIFY(shown(Form10, "Edit6"));
        QCOMPARE(status(), QStringLiteral("Ошибка"));
    }

    // A member from an endless source: the close box stops it at its next pump and then acts as
    // Back, and the program runs on. A later member is cut off: the archive ends on its last
    // complete member and stays open, the window shows "Ошибка" with "Добавить файл в архив"
    // and "Закончить шифрование", and the next visit finishes it and shows the key. A stopped
    // first member leaves only "Назад", as a failed one does: there is no member to finish the
    // archive on, so no key is ever shown for it.
    void closeBoxStopsAnEndlessMember_data()
    {
        QTest::addColumn<bool>("laterMember");
        QTest::addColumn<bool>("backFirst");
        QTest::newRow("first member") << false << false;
        QTest::newRow("first member, Назад first") << false << true;
        QTest::newRow("later member") << true << false;
        QTest::newRow("later member, Назад first") << true << true;
    }
    void closeBoxStopsAnEndlessMember()
    {
        QFETCH(bool, laterMember);
        QFETCH(bool, backFirst);
        WorkDir dir;
        const QByteArray first = mixedBytes(3000);
        writeFile(dir.path("first"), first);
        const QString archive = dir.path("archive");
        // A member that never ends.
        const QString endless = QStringLiteral("/dev/zero");
        QSignalSpy ending(Form1, &TForm1::programEnding);
        bool stayedAfterBack = false;

        whileModal(button(Form1, "Button6"), [&] {
            unlock(Form10);
            edit(Form10, "Edit3")->setText(archive);
            edit(Form10, "Edit2")->setText(laterMember ? dir.path("first") : endless);
            if (laterMember) {
                button(Form10, "Button3")->click();
                button(Form10, "BitBtn1")->click();
                edit(Form10, "Edit2")->setText(endless);
            }
            onceGrown(archive, 1024 * 1024, [&] {
                if (backFirst) {
                    button(Form10, "Button2")->click();
                    stayedAfterBack = Form10->isVisible() && Form1->isVisible();
                }
                Form10->close();
            });
            // Returns once the step has stopped.
            button(Form10, laterMember ? "Button4" : "Button3")->click();
        });

        QCOMPARE(ending.count(), 0);
        QCOMPARE(stayedAfterBack, backFirst);
        QVERIFY(!Form10->isVisible());
        QVERIFY(Form1->isVisible());
        QCOMPARE(status(), QStringLiteral("Ошибка"));
        QCOMPARE(testFilesHeld(endless), QStringList());
        if (!laterMember) {
            QCOMPARE(shownButtons(), QStringList{"Button2"});
            // Cut back to no member, the archive is closed.
            QCOMPARE(testFilesHeld(dir.path()), QStringList());
            QCOMPARE(readFile(archive), QByteArray());
            return;
        }
        QCOMPARE(shownButtons(), (QStringList{"Button2", "BitBtn1", "BitBtn4"}));
        for (const char* name : {"Edit2", "Edit3", "Edit4", "BitBtn2", "BitBtn3", "Label4"})
            QVERIFY2(!shown(Form10, name), name);
        const QByteArray written = transformed(first, key(), Direction::Encode) + Sep;
        QCOMPARE(readFile(archive), written);
        // The archive stays open for writing; the endless source is closed.
        QCOMPARE(testFilesHeld(dir.path()), QStringList{QFileInfo(archive).canonicalFilePath()});

        whileModal(button(Form1, "Button6"), [&] {
            button(Form10, "BitBtn4")->click();
            button(Form10, "Button2")->click();
        });
        QCOMPARE(edit(Form10, "Edit2")->text().toLatin1(), key());
        QVERIFY(shown(Form10, "Button5"));
        QCOMPARE(testFilesHeld(dir.path()), QStringList());
        QCOMPARE(readFile(archive), written);
    }

    // Only the closed window's step stops: a step of another window, beneath it in the pump,
    // runs on to its end.
    void closeBoxStopsOnlyThisWindowsStep()
    {
        WorkDir dir;
        const QByteArray plain = mixedBytes(200000);
        writeFile(dir.path("plain"), plain);
        Form7->showPlainly();
        unlock(Form7);
        edit(Form7, "Edit2")->setText(dir.path("plain"));
        edit(Form7, "Edit4")->setText(dir.path("encrypted"));
        bool nestedStepStopped = false;

        // Inside the encrypt-file step's first pump: Back, then the encrypt-archive window
        // with a member that never ends, closed by its close box.
        QMetaObject::invokeMethod(
            Form7,
            [&] {
                button(Form7, "Button2")->click();
                whileModal(button(Form1, "Button6"), [&] {
                    unlock(Form10);
                    edit(Form10, "Edit2")->setText(QStringLiteral("/dev/zero"));
                    edit(Form10, "Edit3")->setText(dir.path("archive"));
                    onceGrown(dir.path("archive"), 1, [] { Form10->close(); });
                    button(Form10, "Button3")->click();
                    nestedStepStopped = status() == QStringLiteral("Ошибка");
                });
            },
            Qt::QueuedConnection);
        button(Form7, "Button3")->click();

        QVERIFY(nestedStepStopped);
        QVERIFY(!Form10->isVisible());
        QCOMPARE(edit(Form7, "Edit6")->text(), QStringLiteral("Успешно"));
        const QByteArray fileKey = edit(Form7, "Edit5")->text().toLatin1();
        QCOMPARE(readFile(dir.path("encrypted")), transformed(plain, fileKey, Direction::Encode));
        QCOMPARE(readFile(dir.path("archive")), QByteArray());
    }

    void backDuringAStepWaitsForItsEnd()
    {
        WorkDir dir;
        const QByteArray plain = mixedBytes(4096);
        writeFile(dir.path("plain"), plain);
        bool backInsideStep = false;
        bool windowShownAfterBack = false;
        bool menuShownAfterBack = false;
        bool windowShownAfterStep = true;

        whileModal(button(Form1, "Button6"), [&] {
            unlock(Form10);
            edit(Form10, "Edit2")->setText(dir.path("plain"));
            edit(Form10, "Edit3")->setText(dir.path("archive"));
            // Runs inside the step's first pump.
            QMetaObject::invokeMethod(
                Form10,
                [&] {
                    backInsideStep = Form10->isStepRunning();
                    button(Form10, "Button2")->click();
                    windowShownAfterBack = Form10->isVisible();
                    menuShownAfterBack = Form1->isVisible();
                },
                Qt::QueuedConnection);
            button(Form10, "Button3")->click();
            windowShownAfterStep = Form10->isVisible();
        });

        QVERIFY(backInsideStep);
        QVERIFY(windowShownAfterBack);
        QVERIFY(menuShownAfterBack);
        QVERIFY(!windowShownAfterStep);
        QVERIFY(!Form10->isVisible());
        QVERIFY(Form1->isVisible());
        // The step ran to its end.
        QCOMPARE(status(), QStringLiteral("Успешно"));
        QCOMPARE(readFile(dir.path("archive")), transformed(plain, key(), Direction::Encode) + Sep);
    }
};

QTEST_MAIN(TestEncryptArchiveWindow)
#include "test_encrypt_archive_window.moc"
