/*
 * Steps the change-password window (Form9) through its three stages: the old password in "Edit1"
 * with "Button1", then the new one in the same "Edit1" with "Button3", then a done stage showing
 * only "Label4". Every failure the window reports goes through the ErrorReport handler installed
 * in init into m_reports, so each test can count reports. The tests check the password record
 * "md5" in a WorkDir: its exact layout after a change, and that it stays byte for byte when a
 * write fails.
 */
#include "app/change_password_window.h"
#include "app/main_menu_window.h"
#include "filecrypt/encrypt_file_window.h"
#include "ui/error_report.h"
#include "window_test_support.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <csignal>
#include <sys/resource.h>

using namespace TestSupport;

class TestChangePasswordWindow : public WindowTest
{
    Q_OBJECT

private:
    QStringList m_reports;

    QWidget* window() const { return Form9; }

    // Leaves the window in the new-password stage, with "Button3" shown, for the tests that change
    // the record.
    void enterNewPasswordStage(const QString& old = DefaultPassword)
    {
        edit(window(), "Edit1")->setText(old);
        button(window(), "Button1")->click();
        QVERIFY(shown(window(), "Button3"));
    }

    // Each stage shows its own label and button; "Edit1" serves both entry stages, and "Button2"
    // (Back) shows in every stage.
    void verifyStage(bool oldStage, bool newStage, bool done)
    {
        QCOMPARE(shown(window(), "Label2"), oldStage);
        QCOMPARE(shown(window(), "Button1"), oldStage);
        QCOMPARE(shown(window(), "Label3"), newStage);
        QCOMPARE(shown(window(), "Button3"), newStage);
        QCOMPARE(shown(window(), "Edit1"), oldStage || newStage);
        QCOMPARE(shown(window(), "Label4"), done);
        QVERIFY(shown(window(), "Button2"));
    }

private slots:
    void init()
    {
        WindowTest::init();
        m_reports.clear();
        // Installed before each test so the count of reports starts at zero; cleanup clears it
        // again with an empty handler.
        Vexlock::ErrorReport::setHandlerForTesting([this](const QString& m) { m_reports << m; });
        Form9->showPlainly();
    }
    void cleanup()
    {
        WindowTest::cleanup();
        Vexlock::ErrorReport::setHandlerForTesting({});
    }

    void wrongOldPasswordChangesNothing()
    {
        WorkDir dir;
        edit(window(), "Edit1")->setText(QStringLiteral("1234"));
        button(window(), "Button1")->click();
        verifyStage(true, false, false);
        QCOMPARE(edit(window(), "Edit1")->text(), QStringLiteral("1234"));
        // A wrong old password keeps the typed text and the first stage, and is not reported as an
        // error.
        QVERIFY(m_reports.isEmpty());
    }

    void rightOldPasswordAsksForTheNewOne()
    {
        WorkDir dir;
        enterNewPasswordStage();
        verifyStage(false, true, false);
        QVERIFY(edit(window(), "Edit1")->text().isEmpty());
        // The stage survives Back and reopening.
        button(window(), "Button2")->click();
        QVERIFY(!window()->isVisible());
        Form9->showPlainly();
        verifyStage(false, true, false);
    }

    void missingRecordGoesToTheErrorReport()
    {
        WorkDir dir(false);
        edit(window(), "Edit1")->setText(DefaultPassword);
        button(window(), "Button1")->click();
        // Without a record the window sends exactly one non-empty report and stays on the
        // old-password stage.
        QCOMPARE(m_reports.size(), 1);
        QVERIFY(!m_reports.first().isEmpty());
        verifyStage(true, false, false);
        QCOMPARE(edit(window(), "Edit1")->text(), DefaultPassword);
    }

    void newRecordIsWrittenExactly_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("digits") << QStringLiteral("5150");
        QTest::newRow("empty") << QString();
        QTest::newRow("same as the old one") << DefaultPassword;
        QTest::newRow("cyrillic with blanks") << QStringLiteral(" пароль ");
    }
    void newRecordIsWrittenExactly()
    {
        QFETCH(QString, password);
        WorkDir dir;
        enterNewPasswordStage();
        edit(window(), "Edit1")->setText(password);
        button(window(), "Button3")->click();
        QVERIFY(m_reports.isEmpty());
        verifyStage(false, false, true);

        const QByteArray record = readFile(dir.path("md5"));
        // 32 hex digits of the MD5 of the password's UTF-8 bytes, then three lowercase Latin
        // letters: 35 bytes. An empty password and one with blanks are hashed as they are, with no
        // trimming.
        QCOMPARE(record.size(), 35);
        QCOMPARE(record.left(32),
                 QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
        QVERIFY(QRegularExpression(QStringLiteral("^[a-z]{3}$"))
                    .match(QString::fromLatin1(record.mid(32)))
                    .hasMatch());

        // Every later visit shows only "Успешно".
        button(window(), "Button2")->click();
        Form9->showPlainly();
        verifyStage(false, false, true);
    }

    void waitingGateTakesOnlyTheNewPassword()
    {
        WorkDir dir;
        enterNewPasswordStage();
        edit(window(), "Edit1")->setText(QString());
        button(window(), "Button3")->click();

        QWidget* gate = Form7;
        // After the change to an empty password, the old password no longer opens the gate Form7:
        // its "Button1" stays and the text is kept, while an empty password opens it to "Button3".
        unlock(gate, DefaultPassword);
        QVERIFY(shown(gate, "Button1"));
        QCOMPARE(edit(gate, "Edit1")->text(), DefaultPassword);
        unlock(gate, QString());
        QVERIFY(!shown(gate, "Button1"));
        QVERIFY(shown(gate, "Button3"));
    }

    void failedWriteKeepsTheOldRecord()
    {
        WorkDir dir;
        const QByteArray before = readFile(dir.path("md5"));
        enterNewPasswordStage();
        edit(window(), "Edit1")->setText(QStringLiteral("new"));

        // A file size limit makes the write itself fail, as a full disk would.
        std::signal(SIGXFSZ, SIG_IGN);
        // SIGXFSZ is ignored first, so going past the limit makes the write fail with an error
        // instead of ending the process; the limit of 10 bytes is below the 35-byte record.
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit tight = old;
        tight.rlim_cur = 10;
        setrlimit(RLIMIT_FSIZE, &tight);
        button(window(), "Button3")->click();
        // Restored right after the click, so the checks and the retry below write without the
        // limit.
        setrlimit(RLIMIT_FSIZE, &old);

        QCOMPARE(m_reports.size(), 1);
        verifyStage(false, true, false);
        QCOMPARE(edit(window(), "Edit1")->text(), QStringLiteral("new"));
        // The record is exactly what it was: the failed write left no partial record behind.
        QCOMPARE(readFile(dir.path("md5")), before);

        // The retry works once the fault is gone.
        button(window(), "Button3")->click();
        // The text "new" is still in "Edit1", so pressing "Button3" again writes it.
        verifyStage(false, false, true);
        QCOMPARE(readFile(dir.path("md5")).left(32),
                 QCryptographicHash::hash("new", QCryptographicHash::Md5).toHex());
    }

    void recordThatIsAFolderCannotBeReplaced()
    {
        WorkDir dir;
        enterNewPasswordStage();
        QFile::remove(dir.path("md5"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("md5")));
        edit(window(), "Edit1")->setText(QStringLiteral("new"));
        button(window(), "Button3")->click();
        QCOMPARE(m_reports.size(), 1);
        // The reason of the call that failed, not one left over from an earlier call.
        QVERIFY2(m_reports.first().endsWith(QStringLiteral(": это папка")),
                 qPrintable(m_reports.first()));
        verifyStage(false, true, false);
        QVERIFY(QFileInfo(dir.path("md5")).isDir());
        // Hidden entries are listed too, so a temporary file left beside the record would show up
        // here.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("md5")});
    }
};

QTEST_MAIN(TestChangePasswordWindow)
#include "test_change_password_window.moc"
