// The toolkit's own texts in the windows (a browse dialog, an edit's context menu) are
// Russian, as the windows are, whatever the locale.

#include "app/toolkit_translation.h"
#include "app/window_registry.h"
#include "filecrypt/encrypt_file_window.h"
#include "ui/path_field.h"
#include "window_test_support.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <memory>

using namespace Vexlock;
using namespace TestSupport;

// Each row reads a text Qt draws itself in the encrypt-file window (the browse dialog's controls,
// the edit field's context menu). The locale is set to English first, so a Russian text can only
// come from the installed translation.
class TestToolkitTranslation : public WindowTest
{
    Q_OBJECT

private:
    // The encrypt-file window's dialog for the source, made by its browse button.
    static QFileDialog* sourceDialog()
    {
        // The window is shown and passed through its gate before the browse button is clicked.
        Form7->showPlainly();
        unlock(Form7);
        setNextBrowseAnswerForTesting(std::nullopt); // cancelled at once
        button(Form7, "BitBtn1")->click();
        // The dialog was already cancelled by the click, yet it is still found afterwards as a
        // child named "OpenDialog1". Each row can therefore read its texts without a person
        // answering.
        return Form7->findChild<QFileDialog*>(QStringLiteral("OpenDialog1"));
    }

private slots:
    void initTestCase()
    {
        // The user's locale says English.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The default is set before installing, so the translation is chosen against English.
        // Installing has to report success, or every row below would fail for a reason other than
        // its text.
        QVERIFY(installToolkitTranslation());
    }

    void browseDialogSpeaksRussian_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::newRow("Open") << "accept"
                              << "&Открыть";
        QTest::newRow("Cancel") << "reject"
                                << "Отмена";
        QTest::newRow("Look in") << "lookInLabel"
                                 << "Перейти к:";
        QTest::newRow("File name") << "fileNameLabel"
                                   << "&Имя файла:";
    }
    void browseDialogSpeaksRussian()
    {
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFileDialog* dialog = sourceDialog();
        QVERIFY(dialog);
        QString shown;
        // Open and Cancel carry no object names, so they are told apart by their role in the
        // button box. For "accept" the button with AcceptRole wins; for "reject" it is the one
        // whose role is not AcceptRole.
        if (control == QLatin1String("accept") || control == QLatin1String("reject")) {
            auto* box = dialog->findChild<QDialogButtonBox*>();
            QVERIFY(box);
            for (QAbstractButton* b : box->buttons()) {
                const auto role = box->buttonRole(b);
                if ((control == QLatin1String("accept")) == (role == QDialogButtonBox::AcceptRole))
                    shown = b->text();
            }
        } else {
            // The two labels, by contrast, are found by the object name given in the row.
            auto* label = dialog->findChild<QLabel*>(control);
            QVERIFY(label);
            shown = label->text();
        }
        QCOMPARE(shown, text);
    }

    void editMenuSpeaksRussian_data()
    {
        QTest::addColumn<QKeySequence::StandardKey>("shortcut");
        QTest::addColumn<QString>("text");
        QTest::newRow("Undo") << QKeySequence::Undo << "&Отменить действие";
        QTest::newRow("Copy") << QKeySequence::Copy << "&Копировать";
        QTest::newRow("Paste") << QKeySequence::Paste << "В&ставить";
    }
    void editMenuSpeaksRussian()
    {
        QFETCH(QKeySequence::StandardKey, shortcut);
        QFETCH(QString, text);
        Form7->showPlainly();
        unlock(Form7);
        // createStandardContextMenu hands the caller a new menu, and the unique_ptr deletes it at
        // the end of the row.
        const std::unique_ptr<QMenu> menu(edit(Form7, "Edit2")->createStandardContextMenu());
        // An entry reads "text<Tab>shortcut"; the shortcut finds it.
        const QString keys = QKeySequence(shortcut).toString(QKeySequence::NativeText);
        QStringList shown;
        // Entries without a shortcut have nothing after a tab, so they never match. Taking Copy as
        // an example, "&Копировать\tCtrl+C" matches "Ctrl+C" and yields "&Копировать". Comparing
        // against a one-item list also checks that exactly one entry carries that shortcut.
        for (QAction* action : menu->actions())
            if (action->text().section(QLatin1Char('\t'), 1) == keys)
                shown << action->text().section(QLatin1Char('\t'), 0, 0);
        QCOMPARE(shown, QStringList{text});
    }
};

QTEST_MAIN(TestToolkitTranslation)
#include "test_toolkit_translation.moc"
