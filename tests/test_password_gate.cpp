/*
 * Checks how PasswordGate decides whether a password typed into a window's gate unlocks its work
 * controls, against an md5 record file written into a fresh working directory for each test. Each
 * test builds a widget tree with named children and passes the Work names to the gate. It sets the
 * text of Edit1, calls check(), and then compares the result, the visibility of every named
 * widget, the texts of Edit1 and Edit6, and the digest the gate stores. Failures differ by
 * FailureTarget: the "Ошибка" text goes either into the password field or into the status field.
 */
#include "password/password_gate.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Vexlock;
using namespace TestSupport;

namespace {

// Controls that must be visible while the gate is locked and hidden once check() succeeds.
const QStringList Gate = {"Label2", "Label3", "Edit1", "Button1"};
// Names handed to PasswordGate as the controls to reveal on success, in the reverse state of Gate.
const QStringList Work = {"Label4", "Edit2", "Edit6"};
// Hidden at the start and absent from Work, so it must still be hidden after a successful check.
const QStringList StayHidden = {"Label8"};

} // namespace

// Lets QTest::addColumn and QFETCH carry the enum as a data column.
Q_DECLARE_METATYPE(PasswordGate::FailureTarget)

class TestPasswordGate : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir* m_dir = nullptr;
    QString m_previousDir;
    std::unique_ptr<QWidget> m_window;

    // A stand-in for a file window at its gate: the gate's four controls shown, the work
    // controls (the status field among them) hidden.
    void buildWindow()
    {
        // Every control is parented to this widget, so resetting m_window in cleanup deletes them
        // all.
        m_window = std::make_unique<QWidget>();
        auto add = [&](QWidget* w, const QString& name, bool visible) {
            w->setParent(m_window.get());
            w->setObjectName(name);
            w->setVisible(visible);
        };
        add(new QLabel(QStringLiteral("Введите пароль")), "Label2", true);
        add(new QLabel(QStringLiteral("По умолчанию 9283")), "Label3", true);
        auto* password = new QLineEdit;
        password->setEchoMode(QLineEdit::Password);
        add(password, "Edit1", true);
        add(new QPushButton(QStringLiteral("Ok")), "Button1", true);
        add(new QLabel(QStringLiteral("Выберите исходный файл")), "Label4", false);
        add(new QLineEdit, "Edit2", false);
        add(new QLineEdit(QStringLiteral("Ожидание")), "Edit6", false);
        add(new QLabel(QStringLiteral("Твой ключ:")), "Label8", false);
        m_window->show();
    }

    QLineEdit* edit(const char* name) const
    {
        // Returns nullptr for an unknown name, so callers must pass a name that buildWindow
        // creates.
        return m_window->findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    void verifyShown(const QStringList& names, bool shown) const
    {
        for (const QString& name : names)
            QVERIFY2(m_window->findChild<QWidget*>(name)->isVisible() == shown, qPrintable(name));
    }
    QString md5() const { return m_dir->filePath(QStringLiteral("md5")); }

private slots:
    void init()
    {
        // Each test runs with an empty temporary directory as the current directory, and cleanup
        // restores the previous one.
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        m_previousDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir->path()));
        buildWindow();
    }
    void cleanup()
    {
        // The window is destroyed before the directory is deleted and the old working directory is
        // restored.
        m_window.reset();
        QDir::setCurrent(m_previousDir);
        delete m_dir;
        m_dir = nullptr;
    }

    void outcomes_data()
    {
        QTest::addColumn<PasswordGate::FailureTarget>("target");
        QTest::addColumn<QString>("record"); // "<missing>", "<folder>" or a password
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("unlocked");
        QTest::addColumn<QString>("passwordText");
        QTest::addColumn<QString>("statusText");
        // Every case is run once for each failure target, because only the md5 fault rows differ
        // between targets.
        for (const auto target : {PasswordGate::FailureTarget::PasswordField,
                                  PasswordGate::FailureTarget::StatusField}) {
            const bool toField = target == PasswordGate::FailureTarget::PasswordField;
            const char* t = toField ? "password field" : "status field";
            QTest::addRow("%s: match", t) << target << "9283"
                                          << "9283" << true << "9283"
                                          << "Ожидание";
            QTest::addRow("%s: cyrillic match", t) << target << "пароль"
                                                   << "пароль" << true << "пароль"
                                                   << "Ожидание";
            // A wrong password is not an error: neither field gets "Ошибка", and the typed text
            // stays in Edit1.
            QTest::addRow("%s: mismatch", t) << target << "9283"
                                             << "9284" << false << "9284"
                                             << "Ожидание";
            QTest::addRow("%s: empty against a record", t) << target << "9283"
                                                           << "" << false << ""
                                                           << "Ожидание";
            // The record is missing, or "md5" is a directory. For the password field target, Edit1
            // is overwritten with "Ошибка". Otherwise Edit6 gets it while it stays hidden.
            for (const char* fault : {"<missing>", "<folder>"})
                QTest::addRow("%s: md5 %s", t, fault)
                    << target << fault << "9283" << false << (toField ? "Ошибка" : "9283")
                    << (toField ? "Ожидание" : "Ошибка");
        }
    }
    void outcomes()
    {
        QFETCH(PasswordGate::FailureTarget, target);
        QFETCH(QString, record);
        QFETCH(QString, typed);
        QFETCH(bool, unlocked);
        QFETCH(QString, passwordText);
        QFETCH(QString, statusText);
        if (record == QLatin1String("<folder>"))
            QVERIFY(QDir().mkdir(md5()));
        else if (record != QLatin1String("<missing>"))
            writeFile(md5(), recordOf(record, "qwe"));

        PasswordGate gate(m_window.get(), target, Work);
        edit("Edit1")->setText(typed);
        // The descriptor count must be the same before and after check(), so check() leaves no
        // file descriptor open on any path, including the fault rows.
        const int fds = processDescriptors();
        QCOMPARE(gate.check(), unlocked);
        QCOMPARE(processDescriptors(), fds);
        verifyShown(Gate, !unlocked);
        verifyShown(Work, unlocked);
        verifyShown(StayHidden, false);
        QCOMPARE(edit("Edit1")->text(), passwordText);
        QCOMPARE(edit("Edit6")->text(), statusText);
        // The stored digest is always that of the typed text, even in rows where Edit1 ends up
        // showing "Ошибка", so the digest is taken before any error text is written.
        QCOMPARE(gate.values().PASSWORDHASH, PasswordDigest(typed));
    }

    void failureThenRecordAppears_data()
    {
        QTest::addColumn<PasswordGate::FailureTarget>("target");
        QTest::newRow("password field") << PasswordGate::FailureTarget::PasswordField;
        QTest::newRow("status field") << PasswordGate::FailureTarget::StatusField;
    }
    void failureThenRecordAppears()
    {
        QFETCH(PasswordGate::FailureTarget, target);
        PasswordGate gate(m_window.get(), target, Work);
        edit("Edit1")->setText(QStringLiteral("9283"));
        // No md5 file exists yet, so this check fails.
        QVERIFY(!gate.check());
        writeFile(md5(), recordOf(QStringLiteral("9283"), "qwe"));
        // With the password field target, the failure replaced the password with "Ошибка". With
        // the status field target, Edit1 still holds "9283", which now matches the new record.
        if (target == PasswordGate::FailureTarget::PasswordField) {
            // Pressing "Ok" again unedited checks the text "Ошибка" itself.
            QVERIFY(!gate.check());
            QCOMPARE(gate.values().PASSWORDHASH, PasswordDigest(QStringLiteral("Ошибка")));
            edit("Edit1")->setText(QStringLiteral("9283"));
            QVERIFY(gate.check());
            QCOMPARE(edit("Edit6")->text(), QStringLiteral("Ожидание"));
        } else {
            // The status field, hidden until now, comes into view showing the failure.
            QVERIFY(gate.check());
            // Unlocking does not reset the status text, so the earlier failure message is what
            // appears.
            QCOMPARE(edit("Edit6")->text(), QStringLiteral("Ошибка"));
        }
        verifyShown(Gate, false);
        verifyShown(Work, true);
    }

    void recordIsReadAtEveryCheck()
    {
        PasswordGate gate(m_window.get(), PasswordGate::FailureTarget::PasswordField, Work);
        // The record is written after the gate is constructed and is then replaced between checks.
        // The second check passing shows that the record is read again on each call and is not
        // cached.
        writeFile(md5(), recordOf(QStringLiteral("old"), "qwe"));
        edit("Edit1")->setText(QStringLiteral("new"));
        QVERIFY(!gate.check());
        verifyShown(Gate, true);
        writeFile(md5(), recordOf(QStringLiteral("new"), "qwe"));
        QVERIFY(gate.check());
        QCOMPARE(edit("Edit1")->text(), QStringLiteral("new"));
        verifyShown(Work, true);
    }
};

QTEST_MAIN(TestPasswordGate)
#include "test_password_gate.moc"
