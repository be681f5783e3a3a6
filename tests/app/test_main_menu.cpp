/*
 * Drives the main menu (Form1) and what its buttons open. "Button1" and "Button2" show a plain
 * window and hide the menu, and the click returns at once. "Button3", "Button5", "Button6" and
 * "Button7" open a modal window whose click returns only when it has closed, so those tests act
 * from a zero-delay timer that fires inside that click. "Button4" ("Выход") and the menu's close
 * box end the program, seen through the programEnding signal. The long-running step tests count
 * open descriptors to show that stopping a step closes its files, and they reset EventPump's abort
 * afterwards.
 */
#include "app/about_window.h"
#include "app/change_password_window.h"
#include "app/main_menu_window.h"
#include "app/window_registry.h"
#include "archive/decrypt_archive_window.h"
#include "archive/encrypt_archive_window.h"
#include "filecrypt/decrypt_file_window.h"
#include "filecrypt/encrypt_file_window.h"
#include "io/event_pump.h"
#include "window_test_support.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Vexlock;
using TestSupport::WindowTest;

class TestMainMenu : public WindowTest
{
    Q_OBJECT

private:
    static QPushButton* button(QWidget* window, const char* name)
    {
        auto* b = window->findChild<QPushButton*>(QString::fromLatin1(name));
        if (!b)
            qFatal("no button %s", name);
        return b;
    }

    // Descriptors the process holds on the device at path.
    static QStringList devicesHeld(const QString& path)
    {
        QStringList held;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        // Each entry of /proc/self/fd is a link to what that descriptor has open, so the list gets
        // path once per descriptor and its size counts them.
        for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries))
            if (QFileInfo(fds.filePath(fd)).symLinkTarget() == path)
                held << path;
        return held;
    }

private slots:
    void startsWithTheMenuAlone()
    {
        QCOMPARE(Form1->windowTitle(), QStringLiteral("Vexlock 2"));
        // 300 by 400 pixels, the size every plain window below must share.
        QCOMPARE(Form1->size(), QSize(300, 400));
        for (QWidget* w : QList<QWidget*>{Form2, Form7, Form8, Form9, Form10, Form11})
            QVERIFY2(!w->isVisible(), qPrintable(w->windowTitle()));
        QCOMPARE(QApplication::focusWidget(), button(Form1, "Button1"));
    }

    void plainWindowsOpenAndComeBack_data()
    {
        QTest::addColumn<QString>("menuButton");
        QTest::addColumn<QString>("caption");
        QTest::newRow("encrypt file") << "Button1"
                                      << "Crypt file";
        QTest::newRow("decrypt file") << "Button2"
                                      << "Uncrypt file";
    }
    void plainWindowsOpenAndComeBack()
    {
        QFETCH(QString, menuButton);
        QFETCH(QString, caption);
        button(Form1, menuButton.toLatin1())->click();
        QWidget* window = nullptr;
        // Found by caption among the visible top-level windows.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == caption)
                window = w;
        QVERIFY(window);
        QVERIFY(!Form1->isVisible());
        QCOMPARE(window->size(), QSize(300, 400));
        // The window opens centred where the menu was; the hidden menu keeps its geometry to
        // compare with.
        QCOMPARE(window->geometry().center(), Form1->geometry().center());
        button(window, "Button2")->click();
        QVERIFY(!window->isVisible());
        QVERIFY(Form1->isVisible());
    }

    void modalWindowsRunUntilBack_data()
    {
        QTest::addColumn<QString>("menuButton");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("backButton");
        QTest::newRow("about") << "Button3"
                               << "About"
                               << "Button1";
        QTest::newRow("change password") << "Button5"
                                         << "Change password"
                                         << "Button2";
        QTest::newRow("encrypt archive") << "Button6"
                                         << "Crypt archive"
                                         << "Button2";
        QTest::newRow("decrypt archive") << "Button7"
                                         << "Uncrypt archive"
                                         << "Button2";
    }
    void modalWindowsRunUntilBack()
    {
        QFETCH(QString, menuButton);
        QFETCH(QString, caption);
        QFETCH(QString, backButton);
        bool sawModal = false;
        bool menuHidden = false;
        // Fires inside the modal window's own event loop, started by the click below; pressing its
        // Back button there lets that click return.
        QTimer::singleShot(0, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            sawModal = modal && modal->windowTitle() == caption && modal->isVisible();
            menuHidden = !Form1->isVisible();
            if (modal)
                button(modal, backButton.toLatin1())->click();
        });
        button(Form1, menuButton.toLatin1())->click(); // returns when the window has closed
        QVERIFY(sawModal);
        QVERIFY(menuHidden);
        QVERIFY(Form1->isVisible());
        // No modal window is left open after Back.
        QVERIFY(!QApplication::activeModalWidget());
    }

    void closeBoxActsAsBack()
    {
        button(Form1, "Button1")->click();
        QVERIFY(Form7->isVisible());
        Form7->close();
        QVERIFY(!Form7->isVisible());
        QVERIFY(Form1->isVisible());
    }

    void exitAndCloseBoxEndTheProgram_data()
    {
        QTest::addColumn<bool>("useExitButton");
        QTest::newRow("Выход") << true;
        QTest::newRow("close box") << false;
    }
    void exitAndCloseBoxEndTheProgram()
    {
        QFETCH(bool, useExitButton);
        QSignalSpy ending(Form1, &TForm1::programEnding);
        if (useExitButton)
            button(Form1, "Button4")->click();
        else
            Form1->close();
        // Both ways emit programEnding exactly once and hide the menu.
        QCOMPARE(ending.count(), 1);
        QVERIFY(!Form1->isVisible());
    }

    // Closing the menu while a plain window's step runs ends the program at once: the step
    // stops at its next pump and its files are closed; the source is untouched.
    void closingTheMenuDuringAStepClosesItsFiles()
    {
        using namespace TestSupport;
        WorkDir dir;
        // 8 MiB, so the step is still running when the zero-delay timer below fires.
        const QByteArray source(8 * 1024 * 1024, 'v');
        writeFile(dir.path("source"), source);
        button(Form1, "Button1")->click();
        unlock(Form7);
        edit(Form7, "Edit2")->setText(dir.path("source"));
        edit(Form7, "Edit4")->setText(dir.path("encrypted"));

        QStringList heldDuringStep;
        QTimer::singleShot(0, this, [&] {
            // Read while the step runs: its source and its output are both open then, two
            // descriptors.
            heldDuringStep = testFilesHeld(dir.path());
            button(Form7, "Button2")->click();
            // Back returns to the menu, and "Выход" there ends the program while the step is still
            // running.
            button(Form1, "Button4")->click();
        });
        QSignalSpy ending(Form1, &TForm1::programEnding);
        button(Form7, "Button3")->click(); // returns once the step has stopped
        // Resets the abort that "Выход" set, before the checks and the next test.
        EventPump::resetAbortForTesting();

        QCOMPARE(ending.count(), 1);
        QCOMPARE(heldDuringStep.size(), 2);
        QVERIFY(testFilesHeld(dir.path()).isEmpty());
        QCOMPARE(readFile(dir.path("source")), source);
        // The step ended early: the output is shorter than the 8 MiB source.
        QVERIFY(QFileInfo(dir.path("encrypted")).size() < source.size());
    }

    // A modal window stays until its step ends, and a member read from /dev/zero never ends.
    // Its close box stops that step alone and the program runs on, with the menu; "Выход"
    // after Back ends the program and stops the step. The whole run goes through the
    // application's own event loop, which returns only when it has ended.
    void anEndlessModalStepCanBeLeft_data()
    {
        QTest::addColumn<bool>("closeMenu");
        QTest::newRow("close box") << false;
        QTest::newRow("Назад, then Выход") << true;
    }
    void anEndlessModalStepCanBeLeft()
    {
        using namespace TestSupport;
        QFETCH(bool, closeMenu);
        WorkDir dir;
        const QString archive = dir.path("archive");
        // Counts programEnding over the whole run; the lambda reads it at the moment the modal
        // window is left.
        QSignalSpy ending(Form1, &TForm1::programEnding);

        QStringList heldDuringStep;
        // Stays -1 if the timer's lambda never ran, which fails the comparison on it below.
        int endingWhenLeft = -1;
        bool menuShownWhenLeft = false;
        QTimer::singleShot(0, this, [&] {
            whileModal(button(Form1, "Button6"), [&] {
                unlock(Form10);
                edit(Form10, "Edit2")->setText(QStringLiteral("/dev/zero"));
                edit(Form10, "Edit3")->setText(archive);
                // Acts once the step has written a good part of the archive.
                onceGrown(archive, 4 * 1024 * 1024, [&] {
                    // Two descriptors are expected: the archive being written and /dev/zero being
                    // read.
                    heldDuringStep =
                        testFilesHeld(dir.path()) + devicesHeld(QStringLiteral("/dev/zero"));
                    if (closeMenu) {
                        button(Form10, "Button2")->click();
                        button(Form1, "Button4")->click();
                    } else {
                        Form10->close();
                    }
                });
                button(Form10, "Button3")->click();
            });
            endingWhenLeft = int(ending.count());
            menuShownWhenLeft = Form1->isVisible();
            // Only in the close-box row is the program still running, so "Выход" is pressed here
            // to end exec with status 0.
            if (!closeMenu)
                button(Form1, "Button4")->click(); // ends the test's run
        });
        // A program that cannot be left is ended here, and the test fails.
        QTimer::singleShot(30'000, this, [] {
            // If the run has not ended after 30 seconds, every step is stopped and exec ends with
            // 1, so the status check fails instead of the test waiting forever.
            EventPump::abortAllSteps();
            QCoreApplication::exit(1);
        });
        const int status = QApplication::exec();
        EventPump::resetAbortForTesting();

        QCOMPARE(status, 0);
        // Only the Back-then-Выход row has ended the program by the time the modal window is left,
        // and only in that row is the menu hidden then.
        QCOMPARE(endingWhenLeft, closeMenu ? 1 : 0);
        QCOMPARE(menuShownWhenLeft, !closeMenu);
        QVERIFY(!Form10->isVisible());
        QCOMPARE(heldDuringStep.size(), 2);
        // Both rows close /dev/zero once the step stops.
        QVERIFY(devicesHeld(QStringLiteral("/dev/zero")).isEmpty());
        if (closeMenu) {
            // Ended mid-member: what was written stays, and the archive is closed.
            QVERIFY(QFileInfo(archive).size() >= 4 * 1024 * 1024);
            QVERIFY(testFilesHeld(dir.path()).isEmpty());
        } else {
            // Stopped alone: cut back to no member and closed, as after a failed first member.
            QCOMPARE(QFileInfo(archive).size(), qint64(0));
            QVERIFY(testFilesHeld(dir.path()).isEmpty());
        }
    }
};

QTEST_MAIN(TestMainMenu)
#include "test_main_menu.moc"
