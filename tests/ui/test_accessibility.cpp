/*
 * Checks what assistive technology is told about the seven windows. Each field and folder button
 * named in the data table must report its caption as its accessible name. The background picture
 * Image1 must be missing from every window's accessible children while Button1 is present, and a
 * field that a later stage gives a new caption must report that caption. Rows name windows and
 * controls by object name; windowNamed turns a window name into one of the global windows, and the
 * WindowTest helpers drive the windows through their stages.
 */
#include "app/about_window.h"
#include "app/change_password_window.h"
#include "app/main_menu_window.h"
#include "archive/decrypt_archive_window.h"
#include "archive/encrypt_archive_window.h"
#include "filecrypt/decrypt_file_window.h"
#include "filecrypt/encrypt_file_window.h"
#include "window_test_support.h"

#include <QAccessible>
#include <QTest>

using namespace TestSupport;

namespace {

// Only the seven global windows are searched. A window name in the table that matches none stops
// the whole run with qFatal rather than failing one row, so a misspelt name shows at once.
QWidget* windowNamed(const QString& name)
{
    const QList<QWidget*> windows = {Form1, Form2, Form7, Form8, Form9, Form10, Form11};
    for (QWidget* window : windows)
        if (window->objectName() == name)
            return window;
    qFatal("no window %s", qPrintable(name));
}

QString accessibleName(QWidget* control)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("<none>");
}

} // namespace

class TestAccessibility : public WindowTest
{
    Q_OBJECT

private slots:
    // Every field says what it is for, as its caption does; the folder buttons say what they do.
    void controlsHaveTheirCaptionsAsNames_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        const QString browse = QStringLiteral("Выбрать файл");
        const QString password = QStringLiteral("Введите пароль");
        const QString status = QStringLiteral("Состояние:");
        // The password field Edit1 and the status field Edit6 have the same object names in all
        // four working windows, so each gets one row per window; for example "TForm8 status"
        // expects "Состояние:".
        for (const char* window : {"TForm7", "TForm8", "TForm10", "TForm11"}) {
            QTest::addRow("%s password", window) << window << "Edit1" << password;
            QTest::addRow("%s status", window) << window << "Edit6" << status;
        }
        QTest::newRow("encrypt source") << "TForm7"
                                        << "Edit2"
                                        << "Выберите исходный файл";
        QTest::newRow("encrypt key length") << "TForm7"
                                            << "Edit3"
                                            << "Длина ключа:";
        QTest::newRow("encrypt destination") << "TForm7"
                                             << "Edit4"
                                             << "Выберите зашифрованный файл";
        QTest::newRow("encrypt key") << "TForm7"
                                     << "Edit5"
                                     << "Твой ключ:";
        QTest::newRow("encrypt browse source") << "TForm7"
                                               << "BitBtn1" << browse;
        QTest::newRow("encrypt browse destination") << "TForm7"
                                                    << "BitBtn2" << browse;
        QTest::newRow("decrypt source") << "TForm8"
                                        << "Edit2"
                                        << "Выберите зашифрованный файл";
        QTest::newRow("decrypt key") << "TForm8"
                                     << "Edit3"
                                     << "Введите ключ расшифровки";
        QTest::newRow("decrypt destination") << "TForm8"
                                             << "Edit4"
                                             << "Выберите расшифрованный файл";
        // In TForm8, BitBtn2 is the source's button and BitBtn1 the destination's, the other way
        // round from TForm7; both carry the same caption, so these rows only check that each one
        // has it.
        QTest::newRow("decrypt browse source") << "TForm8"
                                               << "BitBtn2" << browse;
        QTest::newRow("decrypt browse destination") << "TForm8"
                                                    << "BitBtn1" << browse;
        QTest::newRow("pack source") << "TForm10"
                                     << "Edit2"
                                     << "Путь исходного файла";
        QTest::newRow("pack archive") << "TForm10"
                                      << "Edit3"
                                      << "Путь зашифрованного архива";
        QTest::newRow("pack key length") << "TForm10"
                                         << "Edit4"
                                         << "Длина ключа";
        QTest::newRow("pack browse source") << "TForm10"
                                            << "BitBtn2" << browse;
        QTest::newRow("pack browse archive") << "TForm10"
                                             << "BitBtn3" << browse;
        QTest::newRow("unpack archive") << "TForm11"
                                        << "Edit2"
                                        << "Путь зашифрованного архива";
        QTest::newRow("unpack output") << "TForm11"
                                       << "Edit5"
                                       << "Имя файла №";
        QTest::newRow("unpack key") << "TForm11"
                                    << "Edit7"
                                    << "Ключ:";
        QTest::newRow("unpack browse archive") << "TForm11"
                                               << "BitBtn2" << browse;
        QTest::newRow("unpack browse output") << "TForm11"
                                              << "BitBtn3" << browse;
        // TForm9 has a row only for its first caption; the caption of its later stage is checked
        // in namesFollowTheStage.
        QTest::newRow("old password") << "TForm9"
                                      << "Edit1"
                                      << "Введите старый пароль";
    }
    void controlsHaveTheirCaptionsAsNames()
    {
        QFETCH(QString, window);
        QFETCH(QString, control);
        QFETCH(QString, name);
        // The control names are ASCII, so toLatin1 passes them unchanged to a helper that takes a
        // C string.
        QCOMPARE(accessibleName(child(windowNamed(window), control.toLatin1().constData())), name);
    }

    // The background is a picture, not something to read out: no window lists it, while
    // every other control stays in the list.
    void backgroundIsLeftOutOfTheTree()
    {
        const QList<QWidget*> windows = {Form1, Form2, Form7, Form8, Form9, Form10, Form11};
        for (QWidget* window : windows) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window);
            QVERIFY(iface);
            QStringList listed;
            for (int i = 0; i < iface->childCount(); ++i) {
                QAccessibleInterface* childIface = iface->child(i);
                QVERIFY(childIface);
                // indexOfChild must give back each child's own position, so the tree reads the
                // same whichever way a screen reader walks it.
                QCOMPARE(iface->indexOfChild(childIface), i);
                listed << childIface->object()->objectName();
            }
            QVERIFY2(!listed.contains(QStringLiteral("Image1")), qPrintable(window->objectName()));
            // Requiring Button1 as well keeps the check from passing on a window whose children
            // could not be listed at all.
            QVERIFY2(listed.contains(QStringLiteral("Button1")), qPrintable(window->objectName()));
        }
    }

    // A field that a later stage gives another caption takes that caption's name with it.
    void namesFollowTheStage()
    {
        WorkDir dir;
        writeFile(dir.path("plain"), "data");
        openUnlocked(Form10);
        edit(Form10, "Edit2")->setText(dir.path("plain"));
        edit(Form10, "Edit3")->setText(dir.path("archive"));
        // Button3 and then BitBtn4 carry Form10 to the stage in which Edit2 shows the key. Its
        // name must therefore move to "Ваш ключ:" and not keep "Путь исходного файла".
        button(Form10, "Button3")->click();
        button(Form10, "BitBtn4")->click();
        QCOMPARE(accessibleName(edit(Form10, "Edit2")), QStringLiteral("Ваш ключ:"));

        Form9->showPlainly();
        unlock(Form9);
        // Button3 being shown confirms that Form9 left its first stage before the name is read, so
        // a failed unlock shows up here and not as a wrong name.
        QVERIFY(shown(Form9, "Button3"));
        QCOMPARE(accessibleName(edit(Form9, "Edit1")), QStringLiteral("Введите новый пароль"));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in this source
// file.
QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
