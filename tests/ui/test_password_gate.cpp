#include "ui/password_gate.h"
#include "ui/status.h"
#include "window_test_support.h"

#include "archive/decrypt_archive_window.h"
#include "archive/encrypt_archive_window.h"
#include "filecrypt/decrypt_file_window.h"
#include "filecrypt/encrypt_file_window.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <optional>

using namespace Vexlock;
using namespace TestSupport;

namespace {

// Controls shown while locked and expected hidden once check() succeeds.
const QStringList Gate = {"Label2", "Label3", "Edit1", "Button1"};
// Controls handed to the gate as its work list, expected shown only after success; Edit6 is the
// status field and starts as "Ожидание".
const QStringList Work = {"Label4", "Edit2", "Edit6"};
// Label8 is never handed to the gate, so it must stay hidden on every outcome: success reveals
// only the listed work controls.
const QStringList StayHidden = {"Label8"};
// Never the default password, whatever the build sets.
const QString WrongPassword = DefaultPassword + QStringLiteral("0");

} // namespace

class TestPasswordGate : public QObject
{
    Q_OBJECT

private:
    // Held in an optional so init() can create a fresh directory for each test and cleanup()
    // destroy it; md5() resolves inside it.
    std::optional<WorkDir> m_dir;
    std::unique_ptr<QWidget> m_window;

    // A stand-in for a file window at its gate: the gate's four controls shown, the work
    // controls (the status field among them) hidden.
    void buildWindow()
    {
        // Rebuilt for each test, so texts and visibility left by one test cannot leak into the
        // next.
        m_window = std::make_unique<QWidget>();
        auto add = [&](QWidget* w, const QString& name, bool visible) {
            w->setParent(m_window.get());
            w->setObjectName(name);
            w->setVisible(visible);
        };
        add(new QLabel(QStringLiteral("Введите пароль")), "Label2", true);
        add(new QLabel(QStringLiteral("По умолчанию")), "Label3", true);
        auto* password = new QLineEdit;
        password->setEchoMode(QLineEdit::Password);
        add(password, "Edit1", true);
        add(new QPushButton(QStringLiteral("Ok")), "Button1", true);
        add(new QLabel(QStringLiteral("Выберите исходный файл")), "Label4", false);
        add(new QLineEdit, "Edit2", false);
        add(new QLineEdit(QStringLiteral("Ожидание")), "Edit6", false);
        add(new QLabel(QStringLiteral("Твой ключ:")), "Label8", false);
        // Showing the parent is required, because a child's isVisible() is true only when all its
        // ancestors are visible as well.
        m_window->show();
    }

    QLineEdit* edit(const char* name) const
    {
        // Returns null for an unknown name; callers only pass names created in buildWindow().
        return m_window->findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    void verifyShown(const QStringList& names, bool shown) const
    {
        // The widget name is passed as the failure message, so a failing check reports which
        // control was wrong.
        for (const QString& name : names)
            QVERIFY2(m_window->findChild<QWidget*>(name)->isVisible() == shown, qPrintable(name));
    }
    // The test creates this record file, replaces it, or turns it into a folder, and the gate's
    // result depends on its contents.
    QString md5() const { return m_dir->path(QStringLiteral("md5")); }

    // The gate over the stand-in's controls; a record that cannot be read writes "Ошибка"
    // into the named field, as the file windows do.
    std::unique_ptr<PasswordGate> makeGate(const char* failureField)
    {
        QList<QWidget*> work;
        for (const QString& name : Work)
            work << m_window->findChild<QWidget*>(name);
        // Captured by the failure callback: with Edit1 the error text replaces the typed password,
        // with Edit6 it lands in the still-hidden status field.
        QLineEdit* failure = edit(failureField);
        return std::make_unique<PasswordGate>(
            PasswordGate::Controls{.prompt = child<QLabel>(m_window.get(), "Label2"),
                                   .hint = child<QLabel>(m_window.get(), "Label3"),
                                   .password = edit("Edit1"),
                                   .ok = child<QPushButton>(m_window.get(), "Button1"),
                                   .work = work},
            [failure] { showStatus(failure, Status::Error); });
    }

private slots:
    void init()
    {
        m_dir.emplace(false);
        buildWindow();
    }
    void cleanup()
    {
        m_window.reset();
        m_dir.reset();
    }

    void outcomes_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("record"); // "<missing>", "<folder>" or a password
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("unlocked");
        QTest::addColumn<QString>("passwordText");
        QTest::addColumn<QString>("statusText");
        // Every scenario runs once for each failure target; only the unreadable-record rows expect
        // different texts.
        for (const QByteArray& target : {QByteArray("Edit1"), QByteArray("Edit6")}) {
            const bool toField = target == "Edit1";
            const char* t = toField ? "password field" : "status field";
            QTest::addRow("%s: match", t) << target << DefaultPassword << DefaultPassword << true
                                          << DefaultPassword << "Ожидание";
            QTest::addRow("%s: cyrillic match", t) << target << "пароль"
                                                   << "пароль" << true << "пароль"
                                                   << "Ожидание";
            QTest::addRow("%s: mismatch", t) << target << DefaultPassword << WrongPassword << false
                                             << WrongPassword << "Ожидание";
            // An empty entry does not unlock, even though a record exists.
            QTest::addRow("%s: empty against a record", t)
                << target << DefaultPassword << "" << false << ""
                << "Ожидание";
            // For example, with a missing record and target Edit1, the password field reads
            // "Ошибка" and the status keeps "Ожидание"; with target Edit6, the password keeps its
            // text and the status reads "Ошибка".
            for (const char* fault : {"<missing>", "<folder>"})
                QTest::addRow("%s: md5 %s", t, fault)
                    << target << fault << DefaultPassword << false
                    << (toField ? QStringLiteral("Ошибка") : DefaultPassword)
                    << (toField ? "Ожидание" : "Ошибка");
        }
    }
    void outcomes()
    {
        QFETCH(QByteArray, target);
        QFETCH(QString, record);
        QFETCH(QString, typed);
        QFETCH(bool, unlocked);
        QFETCH(QString, passwordText);
        QFETCH(QString, statusText);
        // A folder at the record path leaves the name present but unreadable as a file;
        // "<missing>" writes nothing at all.
        if (record == QLatin1String("<folder>"))
            QVERIFY(QDir().mkdir(md5()));
        else if (record != QLatin1String("<missing>"))
            writeFile(md5(), recordOf(record, "qwe"));

        const auto gate = makeGate(target.constData());
        edit("Edit1")->setText(typed);
        // Counted after setup, so check() must close whatever it opens, on failing rows too.
        const int fds = openDescriptors();
        QCOMPARE(gate->check(), unlocked);
        QCOMPARE(openDescriptors(), fds);
        verifyShown(Gate, !unlocked);
        verifyShown(Work, unlocked);
        verifyShown(StayHidden, false);
        QCOMPARE(edit("Edit1")->text(), passwordText);
        QCOMPARE(edit("Edit6")->text(), statusText);
        // On every row, success or not, the gate stores the digest of whatever text was in the
        // password field.
        QCOMPARE(gate->values().PASSWORDHASH, PasswordDigest(typed));
    }

    void failureThenRecordAppears_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("password field") << QByteArray("Edit1");
        QTest::newRow("status field") << QByteArray("Edit6");
    }
    void failureThenRecordAppears()
    {
        QFETCH(QByteArray, target);
        const auto gate = makeGate(target.constData());
        edit("Edit1")->setText(DefaultPassword);
        // No record exists yet, so this check fails and the failure callback fires.
        QVERIFY(!gate->check());
        writeFile(md5(), recordOf(DefaultPassword, "qwe"));
        if (target == "Edit1") {
            // Pressing "Ok" again unedited checks the text "Ошибка" itself.
            QVERIFY(!gate->check());
            // The stored hash is now the digest of the error text rather than of the password.
            QCOMPARE(gate->values().PASSWORDHASH, PasswordDigest(QStringLiteral("Ошибка")));
            edit("Edit1")->setText(DefaultPassword);
            QVERIFY(gate->check());
            QCOMPARE(edit("Edit6")->text(), QStringLiteral("Ожидание"));
        } else {
            // The status field, hidden until now, comes into view showing the failure.
            QVERIFY(gate->check());
            // Success does not reset the status, so the earlier failure text is what comes into
            // view.
            QCOMPARE(edit("Edit6")->text(), QStringLiteral("Ошибка"));
        }
        verifyShown(Gate, false);
        verifyShown(Work, true);
    }

    void recordIsReadAtEveryCheck()
    {
        const auto gate = makeGate("Edit1");
        // Written after the gate is built, so the gate cannot have read the record at
        // construction.
        writeFile(md5(), recordOf(QStringLiteral("old"), "qwe"));
        edit("Edit1")->setText(QStringLiteral("new"));
        QVERIFY(!gate->check());
        verifyShown(Gate, true);
        // Replacing the record lets the same typed text pass without building a new gate.
        writeFile(md5(), recordOf(QStringLiteral("new"), "qwe"));
        QVERIFY(gate->check());
        // A successful check leaves the typed password in place.
        QCOMPARE(edit("Edit1")->text(), QStringLiteral("new"));
        verifyShown(Work, true);
    }

    // The four gates name the build's default password, and the record the build ships for
    // the installation is that password's: with any other setting a hint that kept its text
    // from the layout would name a password that opens nothing.
    void gatesNameThePasswordOfTheShippedRecord()
    {
        QFile shipped(QStringLiteral(VEXLOCK_SHIPPED_RECORD));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        const QByteArray record = shipped.readAll();
        // The first 32 bytes, read as Latin-1, must equal the digest text of the default password.
        QCOMPARE(record.size(), 35);
        QCOMPARE(QString::fromLatin1(record.left(32)), PasswordDigest(DefaultPassword));
        // Copied into the working directory so that the windows below find it when they are
        // unlocked.
        writeFile(md5(), record);

        const QString hint = QStringLiteral("По умолчанию ") + DefaultPassword;
        QCOMPARE(PasswordGate::defaultPasswordHint(), hint);
        createWindows();
        const QList<TaskWindow*> windows = {Form7, Form8, Form10, Form11};
        // Each of the four windows must show the hint from its layout, unlock with the default
        // password and reveal its status field.
        for (TaskWindow* window : windows) {
            QCOMPARE(child<QLabel>(window, "Label3")->text(), hint);
            window->showPlainly();
            unlock(window, DefaultPassword);
            QVERIFY2(shown(window, "Edit6"), qPrintable(window->objectName()));
            // Hidden again so that only one window is on screen at a time.
            window->hide();
        }
        destroyWindows();
    }
};

// Generates main(), which runs each private slot with init() and cleanup() around it and one run
// per row of its _data function.
QTEST_MAIN(TestPasswordGate)
#include "test_password_gate.moc"
