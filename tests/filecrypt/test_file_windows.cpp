/*
 * Tests the encrypt and decrypt file windows (Form7, Form8) together, plus the status field of
 * Form10 and Form11. Covered are round trips, destinations that alias the source, write errors,
 * read-only sources, Back during a run, a second window's step run inside the first step's event
 * pump, and a second process touching the running step's files. openUnlocked reaches a window
 * through the menu Form1 and its gate. start fills the fields shared by name and clicks Button3.
 * Results are judged by the status text, which widgets are shown, the count of open descriptors
 * and file bytes compared with byteByByte.
 */
#include "app/main_menu_window.h"
#include "app/window_registry.h"
#include "archive/decrypt_archive_window.h"
#include "archive/encrypt_archive_window.h"
#include "cipher/digit_key.h"
#include "filecrypt/decrypt_file_window.h"
#include "filecrypt/encrypt_file_window.h"
#include "injected_run.h"
#include "stream/block_loop.h"
#include "window_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHash>
#include <QTimer>

#include <csignal>
#include <optional>

#include <sys/resource.h>
#include <unistd.h>

using namespace Vexlock;
using namespace TestSupport;

namespace {

// Everything a click could change that a person would see.
struct Snapshot
{
    // Keyed by objectName: whether each named widget is hidden.
    QHash<QString, bool> hidden;
    // Text of each named line edit only; other widgets have no entry here.
    QHash<QString, QString> texts;
    // Defaulted, so two snapshots are equal only when both hashes hold the same keys and values.
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

Snapshot snapshotOf(QWidget* window)
{
    Snapshot s;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // Unnamed widgets are skipped because they have no key to be compared under.
        if (w->objectName().isEmpty())
            continue;
        // isHidden records the widget's own hidden state, so a widget hidden by a click shows up
        // as a change.
        s.hidden.insert(w->objectName(), w->isHidden());
        if (auto* e = qobject_cast<QLineEdit*>(w))
            s.texts.insert(w->objectName(), e->text());
    }
    return s;
}

QStringList folderListing(const QString& path)
{
    // Hidden and system entries are listed too, so a dot-file or other leftover from a step would
    // change the listing.
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                QDir::System);
}

// Lowers the largest file the process may write, for the life of the object.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN); // the write then fails instead of ending the process
        // The old limit is saved, and only the soft limit is lowered below, so the destructor can
        // raise it back to the unchanged hard limit.
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit tight = m_old;
        tight.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &tight);
    }
    // Restores the saved limit when the scope that made the object ends.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }

private:
    rlimit m_old{};
};

} // namespace

class TestFileWindows : public WindowTest
{
    Q_OBJECT

    // Either window through the menu and its gate; false when the gate did not open.
    static QWidget* openUnlocked(bool encrypt)
    {
        // The cast gives both branches of the conditional one pointer type.
        QWidget* window = encrypt ? static_cast<QWidget*>(Form7) : Form8;
        button(Form1, encrypt ? "Button1" : "Button2")->click();
        // The menu click may not show the window; then there is nothing to unlock.
        if (!window->isVisible())
            return nullptr;
        unlock(window);
        // A shown start button is taken as the sign that the gate opened.
        return shown(window, "Button3") ? window : nullptr;
    }

    // keyText is the key-length field of the encrypt window, the key of the decrypt window.
    static void start(QWidget* window, const QString& source, const QString& destination,
                      const QString& keyText)
    {
        edit(window, "Edit2")->setText(source);
        edit(window, "Edit4")->setText(destination);
        edit(window, "Edit3")->setText(keyText);
        button(window, "Button3")->click();
    }

    // Edit6 is the status field in every window.
    static QString status(QWidget* window) { return edit(window, "Edit6")->text(); }

private slots:
    // A status text wider than its field at any readable size shows from its beginning, with
    // the whole text as a tool tip.
    void statusShowsFromItsStart_data()
    {
        QTest::addColumn<int>("window");
        const char* names[] = {"encrypt file", "decrypt file", "encrypt archive",
                               "decrypt archive"};
        for (int w = 0; w < 4; ++w)
            QTest::newRow(names[w]) << w;
    }
    void statusShowsFromItsStart()
    {
        QFETCH(int, window);
        // A desktop font wide enough to overflow the 84 px field, for this test alone.
        const struct Restore
        {
            // Saved on construction; the destructor sets it back on every way out of the test,
            // including an early return from a failed QVERIFY.
            QFont font = QApplication::font();
            ~Restore() { QApplication::setFont(font); }
        } restore;
        QFont wide = restore.font;
        wide.setPixelSize(20);
        // The windows are destroyed and created again so that they are built with the 20 px font.
        destroyWindows();
        QApplication::setFont(wide);
        createWindows();
        // The data row's index picks one of the four windows in the order of the row names.
        TaskWindow* const windows[] = {Form7, Form8, Form10, Form11};
        TaskWindow* w = windows[window];
        WorkDir dir;
        w->showPlainly();
        unlock(w);
        QVERIFY(shown(w, "Edit6"));
        QLineEdit* field = edit(w, "Edit6");
        // A text too long for the field at any readable size.
        showStatus(field, Status::WaitingForAnswer);
        // Proves the text really overflows the field, so the cursor check below means something.
        QVERIFY(QFontMetrics(field->font()).horizontalAdvance(field->text()) > field->width());
        QCOMPARE(field->cursorPosition(), 0);
        QCOMPARE(field->toolTip(), QStringLiteral("Ожидание ответа"));
    }

    // The key the encrypt window shows restores the source byte for byte in the decrypt
    // window; existing destinations are replaced without a question.
    void roundTrip_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("plainName");
        QTest::addColumn<QString>("encryptedName");
        QTest::addColumn<QString>("restoredName");
        QTest::addColumn<bool>("destinationsExist");
        QTest::newRow("several blocks") << 3 * 1024 * 1024 + 123 << "plain.bin"
                                        << "secret.bin"
                                        << "restored.bin" << false;
        QTest::newRow("empty file") << 0 << "plain.bin"
                                    << "secret.bin"
                                    << "restored.bin" << false;
        QTest::newRow("Cyrillic names") << 70000 << "Исходный файл.txt"
                                        << "Шифр.bin"
                                        << "папка/Восстановлено.txt" << false;
        QTest::newRow("destinations replaced") << 1000 << "plain.bin"
                                               << "secret.bin"
                                               << "restored.bin" << true;
    }
    void roundTrip()
    {
        QFETCH(int, size);
        QFETCH(QString, plainName);
        QFETCH(QString, encryptedName);
        QFETCH(QString, restoredName);
        QFETCH(bool, destinationsExist);
        WorkDir dir;
        // The folder is needed by the "Cyrillic names" row, whose restored path lies inside it.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("папка")));
        const QByteArray plain = randomBytes(size, 1);
        writeFile(dir.path(plainName), plain);
        // 5000-byte fillers, longer than the 1000-byte source, so leftover tail bytes would show
        // if the outputs were only overwritten and not truncated.
        if (destinationsExist) {
            writeFile(dir.path(encryptedName), QByteArray(5000, 'x'));
            writeFile(dir.path(restoredName), QByteArray(5000, 'y'));
        }

        QWidget* encryptWindow = openUnlocked(true);
        QVERIFY(encryptWindow);
        start(encryptWindow, dir.path(plainName), dir.path(encryptedName), "6");
        QCOMPARE(status(encryptWindow), QStringLiteral("Успешно"));
        const QString key = edit(encryptWindow, "Edit5")->text();
        QCOMPARE(key.size(), 6);
        const QByteArray encrypted = readFile(dir.path(encryptedName));
        QCOMPARE(encrypted, byteByByte(plain, key.toLatin1(), Direction::Encode));
        // Back to the menu first, so the decrypt window can be opened from it.
        button(encryptWindow, "Button2")->click();

        QWidget* decryptWindow = openUnlocked(false);
        QVERIFY(decryptWindow);
        // Relative names here, absolute ones for the encryption; both must reach the same files.
        start(decryptWindow, encryptedName, restoredName, key);
        QCOMPARE(status(decryptWindow), QStringLiteral("Успешно"));
        // Unlike the encrypt window, the decrypt window shows its start button again after
        // success.
        QVERIFY(shown(decryptWindow, "Button3"));
        QCOMPARE(readFile(dir.path(restoredName)), plain);
    }

    // Equal path texts: the click does nothing at all.
    void equalPathTextsChangeNothing_data()
    {
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("statusBefore");
        for (bool encrypt : {true, false}) {
            const char* window = encrypt ? "encrypt" : "decrypt";
            QTest::addRow("%s, both empty", window) << encrypt << ""
                                                    << "Ожидание";
            QTest::addRow("%s, missing file", window) << encrypt << "new.bin"
                                                      << "Ожидание";
            QTest::addRow("%s, existing file", window) << encrypt << "data.bin"
                                                       << "Ожидание";
        }
        // Texts left by an earlier step stay as they are.
        QTest::newRow("encrypt, after a success and Ok") << true << "data.bin"
                                                         << "Успешно";
        QTest::newRow("decrypt, after a failure") << false << "data.bin"
                                                  << "Ошибка";
    }
    void equalPathTextsChangeNothing()
    {
        QFETCH(bool, encrypt);
        QFETCH(QString, path);
        QFETCH(QString, statusBefore);
        WorkDir dir;
        const QByteArray data = randomBytes(3000, 2);
        writeFile(dir.path("data.bin"), data);
        QWidget* window = openUnlocked(encrypt);
        QVERIFY(window);
        if (statusBefore == QStringLiteral("Ошибка")) {
            start(window, "missing.bin", "out.bin", "1"); // fails before hiding the button
        } else if (statusBefore == QStringLiteral("Успешно")) {
            start(window, "data.bin", "out.bin", "6");
            button(window, "Button4")->click();
        }
        QCOMPARE(status(window), statusBefore);
        edit(window, "Edit2")->setText(path);
        edit(window, "Edit4")->setText(path);
        // "500" would be clamped or used as a key if anything read it, so an unchanged field is
        // part of proving the click did nothing.
        edit(window, "Edit3")->setText("500");
        // Taken after all edits, so only the click itself could make the snapshot differ.
        const Snapshot before = snapshotOf(window);
        const QStringList filesBefore = folderListing(dir.path());

        button(window, "Button3")->click();

        QVERIFY(snapshotOf(window) == before);
        QCOMPARE(folderListing(dir.path()), filesBefore);
        QCOMPARE(readFile(dir.path("data.bin")), data);
    }

    // The destination names the source under another path text: the step fails and the
    // source is left byte for byte as it was.
    void destinationIsTheSourceUnderAnotherName_data()
    {
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<QString>("alias");
        for (bool encrypt : {true, false}) {
            const char* window = encrypt ? "encrypt" : "decrypt";
            QTest::addRow("%s, absolute path", window) << encrypt << "ABSOLUTE";
            QTest::addRow("%s, dot prefix", window) << encrypt << "./data.bin";
            QTest::addRow("%s, through a parent", window) << encrypt << "sub/../data.bin";
            QTest::addRow("%s, symbolic link", window) << encrypt << "link.bin";
            QTest::addRow("%s, hard link", window) << encrypt << "hard.bin";
        }
    }
    void destinationIsTheSourceUnderAnotherName()
    {
        QFETCH(bool, encrypt);
        QFETCH(QString, alias);
        WorkDir dir;
        // 300000 bytes, so a truncated or partly rewritten source would show.
        const QByteArray data = randomBytes(300000, 3);
        writeFile(dir.path("data.bin"), data);
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        // The relative target "data.bin" resolves next to the link, inside the work folder.
        QVERIFY(QFile::link("data.bin", dir.path("link.bin")));
        // A hard link shares the source's file, so comparing path texts alone cannot tell them
        // apart.
        QVERIFY(::link(QFile::encodeName(dir.path("data.bin")).constData(),
                       QFile::encodeName(dir.path("hard.bin")).constData()) == 0);
        if (alias == QStringLiteral("ABSOLUTE"))
            alias = dir.path("data.bin");
        QWidget* window = openUnlocked(encrypt);
        QVERIFY(window);
        const int descriptors = openDescriptors();

        start(window, "data.bin", alias, "123456");

        QCOMPARE(status(window), QStringLiteral("Ошибка"));
        QCOMPARE(readFile(dir.path("data.bin")), data);
        QCOMPARE(openDescriptors(), descriptors);
        // Only the decrypt window opens its files before it hides its start button.
        QCOMPARE(shown(window, "Button3"), !encrypt);
    }

    // A write error ends the step with every file closed; what was written stays.
    void writeErrorClosesEveryFile_data()
    {
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<int>("keptBytes");
        for (bool encrypt : {true, false}) {
            const char* window = encrypt ? "encrypt" : "decrypt";
            // -1 means no size limit; every write to /dev/full fails because the device reports
            // itself full.
            QTest::addRow("%s, full device", window) << encrypt << "/dev/full" << -1;
            // The 300000-byte limit lets the first 300000 bytes be written, then the next write
            // fails.
            QTest::addRow("%s, size limit reached", window) << encrypt << "out.bin" << 300000;
        }
    }
    void writeErrorClosesEveryFile()
    {
        QFETCH(bool, encrypt);
        QFETCH(QString, destination);
        QFETCH(int, keptBytes);
        WorkDir dir;
        const QByteArray data = randomBytes(1024 * 1024, 4);
        writeFile(dir.path("data.bin"), data);
        // With key length "6" the generated key is "514283", which the decrypt rows type directly,
        // so both directions use the same key.
        setKeyGeneratorForTesting([](int length) { return QByteArray("514283").left(length); });
        QWidget* window = openUnlocked(encrypt);
        QVERIFY(window);
        const int descriptors = openDescriptors();

        {
            // The limit covers only the step; it is lifted before the test reads or writes files
            // again.
            FileSizeLimit limit(rlim_t(keptBytes > 0 ? keptBytes : RLIM_INFINITY));
            start(window, "data.bin", destination, encrypt ? "6" : "514283");
        }

        QCOMPARE(status(window), QStringLiteral("Ошибка"));
        QCOMPARE(openDescriptors(), descriptors);
        QVERIFY(!shown(window, "Button3"));
        if (encrypt) {
            for (const char* name : {"Label8", "Edit5", "Button5", "Button4"})
                QVERIFY2(!shown(window, name), name);
        }
        QCOMPARE(readFile(dir.path("data.bin")), data);
        // Only the size-limit rows keep a file to check: exactly the first keptBytes bytes,
        // transformed.
        if (keptBytes > 0)
            QCOMPARE(readFile(dir.path(destination)),
                     byteByByte(data.left(keptBytes), "514283",
                                encrypt ? Direction::Encode : Direction::Decode));
    }

    void readOnlySourceIsRead_data()
    {
        QTest::addColumn<bool>("encrypt");
        QTest::newRow("encrypt") << true;
        QTest::newRow("decrypt") << false;
    }
    void readOnlySourceIsRead()
    {
        QFETCH(bool, encrypt);
        WorkDir dir;
        const QByteArray data = randomBytes(10000, 5);
        writeFile(dir.path("data.bin"), data);
        // Read permission only, for owner, group and others: the step must open the source for
        // reading alone.
        QVERIFY(QFile::setPermissions(dir.path("data.bin"),
                                      QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        // Key length "4" gives "3333", the key the decrypt row types.
        setKeyGeneratorForTesting([](int length) { return QByteArray(length, '3'); });
        QWidget* window = openUnlocked(encrypt);
        QVERIFY(window);

        start(window, "data.bin", "out.bin", encrypt ? "4" : "3333");

        QCOMPARE(status(window), QStringLiteral("Успешно"));
        QCOMPARE(readFile(dir.path("out.bin")),
                 byteByByte(data, "3333", encrypt ? Direction::Encode : Direction::Decode));
    }

    // Back while the step runs: the menu is back at once, the step runs on unseen, and the
    // window shows its outcome when opened again.
    void backDuringALongRun_data()
    {
        QTest::addColumn<bool>("encrypt");
        QTest::newRow("encrypt") << true;
        QTest::newRow("decrypt") << false;
    }
    void backDuringALongRun()
    {
        QFETCH(bool, encrypt);
        WorkDir dir;
        // 8 MiB so the step is still well short of the end when the timer fires inside its pump.
        const QByteArray data = randomBytes(8 * 1024 * 1024, 6);
        writeFile(dir.path("data.bin"), data);
        QWidget* window = openUnlocked(encrypt);
        QVERIFY(window);
        bool menuBackAtOnce = false;
        bool windowGone = false;
        QString statusAtBack;
        // -1 until the timer runs, so a timer that never fired fails the size check below.
        qint64 writtenAtBack = -1;
        QTimer::singleShot(0, window, [&] {
            statusAtBack = status(window);
            button(window, "Button2")->click();
            menuBackAtOnce = Form1->isVisible();
            windowGone = !window->isVisible();
            writtenAtBack = QFileInfo(dir.path("out.bin")).size();
        });

        start(window, "data.bin", "out.bin", encrypt ? "6" : "4071");

        QCOMPARE(statusAtBack, QStringLiteral("Выполнение"));
        QVERIFY(menuBackAtOnce);
        QVERIFY(windowGone);
        // Less than the full size proves Back came in the middle of the step.
        QVERIFY(writtenAtBack < data.size());
        QVERIFY(!window->isVisible());
        // The hidden window still receives the final status when the step ends.
        QCOMPARE(status(window), QStringLiteral("Успешно"));

        button(Form1, encrypt ? "Button1" : "Button2")->click();
        QVERIFY(window->isVisible());
        QCOMPARE(status(window), QStringLiteral("Успешно"));
        // The decrypt window has no key field to read back, so its fixed key is used.
        const QString key = encrypt ? edit(window, "Edit5")->text() : QStringLiteral("4071");
        if (encrypt) {
            QVERIFY(shown(window, "Edit5"));
            QVERIFY(shown(window, "Button4"));
            QVERIFY(!shown(window, "Button3"));
        } else {
            QVERIFY(shown(window, "Button3"));
        }
        QCOMPARE(readFile(dir.path("out.bin")),
                 byteByByte(data, key.toLatin1(), encrypt ? Direction::Encode : Direction::Decode));
    }

    // After Back from a running encryption the menu works: the decrypt window opens, passes
    // its gate and runs a whole step inside the first step's pump; neither disturbs the other.
    void anotherWindowsStepRunsInsideTheFirstOnesPump()
    {
        WorkDir dir;
        const QByteArray plain = randomBytes(4 * 1024 * 1024, 7);
        const QByteArray other = randomBytes(600000, 8);
        writeFile(dir.path("plain.bin"), plain);
        writeFile(dir.path("other.bin"), other);
        QWidget* encryptWindow = openUnlocked(true);
        QVERIFY(encryptWindow);
        QString outerStatusDuringNested;
        QString nestedStatus;
        bool nestedStartShown = false;
        // Inside the first step's pump: Back, then the decrypt window's whole step runs and ends
        // before start returns, so its results can be read at once.
        QTimer::singleShot(0, encryptWindow, [&] {
            button(encryptWindow, "Button2")->click();
            QWidget* decryptWindow = openUnlocked(false);
            if (!decryptWindow)
                return;
            start(decryptWindow, "other.bin", "other.out", "8642");
            nestedStatus = status(decryptWindow);
            nestedStartShown = shown(decryptWindow, "Button3");
            // Read while the outer step is still paused in its pump.
            outerStatusDuringNested = status(encryptWindow);
        });

        start(encryptWindow, "plain.bin", "secret.bin", "7");

        QCOMPARE(nestedStatus, QStringLiteral("Успешно"));
        QVERIFY(nestedStartShown);
        QCOMPARE(outerStatusDuringNested, QStringLiteral("Выполнение"));
        QCOMPARE(readFile(dir.path("other.out")), byteByByte(other, "8642", Direction::Decode));
        QCOMPARE(status(encryptWindow), QStringLiteral("Успешно"));
        const QString key = edit(encryptWindow, "Edit5")->text();
        QCOMPARE(key.size(), 7);
        QCOMPARE(readFile(dir.path("secret.bin")),
                 byteByByte(plain, key.toLatin1(), Direction::Encode));
    }

    // The file being written cannot be read by the other window's nested step, and the file
    // being read cannot be emptied by it.
    void nestedStepCannotTouchTheRunningStepsFiles_data()
    {
        QTest::addColumn<QString>("nestedSource");
        QTest::addColumn<QString>("nestedDestination");
        // The nested step would read secret.bin while the outer step is still writing it.
        QTest::newRow("reads the file being written") << "secret.bin"
                                                      << "nested.out";
        // Opening plain.bin as the destination would empty the file the outer step is reading.
        QTest::newRow("empties the file being read") << "other.bin"
                                                     << "plain.bin";
    }
    void nestedStepCannotTouchTheRunningStepsFiles()
    {
        QFETCH(QString, nestedSource);
        QFETCH(QString, nestedDestination);
        WorkDir dir;
        const QByteArray plain = randomBytes(4 * 1024 * 1024, 9);
        writeFile(dir.path("plain.bin"), plain);
        writeFile(dir.path("other.bin"), "other");
        QWidget* encryptWindow = openUnlocked(true);
        QVERIFY(encryptWindow);
        QString nestedStatus;
        QTimer::singleShot(0, encryptWindow, [&] {
            button(encryptWindow, "Button2")->click();
            if (QWidget* decryptWindow = openUnlocked(false)) {
                start(decryptWindow, nestedSource, nestedDestination, "1");
                nestedStatus = status(decryptWindow);
            }
        });

        start(encryptWindow, "plain.bin", "secret.bin", "6");

        QCOMPARE(nestedStatus, QStringLiteral("Ошибка"));
        QCOMPARE(status(encryptWindow), QStringLiteral("Успешно"));
        // An unchanged source proves the nested step did not empty it.
        QCOMPARE(readFile(dir.path("plain.bin")), plain);
        const QString key = edit(encryptWindow, "Edit5")->text();
        QCOMPARE(readFile(dir.path("secret.bin")),
                 byteByByte(plain, key.toLatin1(), Direction::Encode));
    }

    // A window of another process (the desktop starts one per file it opens) starts a step on
    // the running step's files: it never empties the file being read nor reads the one being
    // written, and fails with "Ошибка"; it may read the file being read. The running step ends
    // whole.
    void windowOfAnotherProcess_data()
    {
        QTest::addColumn<bool>("otherEncrypts");
        QTest::addColumn<QString>("otherSource");
        QTest::addColumn<QString>("otherDestination");
        QTest::addColumn<QString>("otherStatus");
        QTest::newRow("empties the file being read") << false << "small.vx"
                                                     << "plain.bin"
                                                     << "Ошибка";
        QTest::newRow("reads the file being written") << true << "secret.bin"
                                                      << "other.out"
                                                      << "Ошибка";
        QTest::newRow("reads the file being read") << true << "plain.bin"
                                                   << "other.out"
                                                   << "Успешно";
    }
    void windowOfAnotherProcess()
    {
        QFETCH(bool, otherEncrypts);
        QFETCH(QString, otherSource);
        QFETCH(QString, otherDestination);
        QFETCH(QString, otherStatus);
        // In the child process the test only opens its window on the shared folder, runs one step
        // and checks its status.
        if (isInjectedRun()) {
            // The other process: its own windows, on the first one's folder.
            QWidget* window = openUnlocked(otherEncrypts);
            QVERIFY(window);
            start(window, otherSource, otherDestination, otherEncrypts ? "5" : "1");
            QCOMPARE(status(window), otherStatus);
            return;
        }
        WorkDir dir;
        // Sixteen blocks, so two written blocks leave the step far from its end.
        const QByteArray plain = randomBytes(16 * BlockSize, 10);
        writeFile(dir.path("plain.bin"), plain);
        writeFile(dir.path("small.vx"), "small");
        QWidget* encryptWindow = openUnlocked(true);
        QVERIFY(encryptWindow);
        std::optional<bool> otherPassed;
        {
            PumpBeforeEveryBlock everyBlock;
            // Two blocks of sixteen written: the step is in its middle.
            onceGrown(dir.path("secret.bin"), 2 * BlockSize,
                      [&] { otherPassed = runInChild(dir.path()); });
            start(encryptWindow, "plain.bin", "secret.bin", "6");
        }

        // An empty optional means the file never reached two blocks while the step ran.
        QVERIFY2(otherPassed.has_value(), "the step ended before the other process came");
        QVERIFY(*otherPassed);
        QCOMPARE(status(encryptWindow), QStringLiteral("Успешно"));
        QCOMPARE(readFile(dir.path("plain.bin")), plain);
        const QString key = edit(encryptWindow, "Edit5")->text();
        QCOMPARE(readFile(dir.path("secret.bin")),
                 byteByByte(plain, key.toLatin1(), Direction::Encode));
    }
};

QTEST_MAIN(TestFileWindows)
#include "test_file_windows.moc"
