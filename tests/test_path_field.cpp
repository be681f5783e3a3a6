/*
 * Tests the helpers that fill a QLineEdit with a path, either from a file dialog made by
 * createOpenDialog or from a file dropped on the field. Browsing is driven in two ways:
 * setNextBrowseAnswerForTesting supplies an answer without showing the dialog, and browseAnswering
 * acts inside the dialog's real modal run. The drop tests use acceptFileDrops, with an optional
 * predicate, and dropOn to check that a local file URL replaces the whole text, while other drops
 * fall back to ordinary text insertion.
 */
#include "ui/path_field.h"
#include "window_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

using namespace Vexlock;
using TestSupport::dropOn;

class TestPathField : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> m_window;
    QLineEdit* m_field = nullptr;
    // Owned by m_window as its parent, so it is deleted in cleanup with the window and never on
    // its own.
    QFileDialog* m_dialog = nullptr;

    // Runs answer inside the dialog's own modal run, as a user would act there.
    void browseAnswering(const std::function<void(QFileDialog*)>& answer)
    {
        bool ran = false;
        // A zero timer with the dialog as context fires only once browse has entered the dialog's
        // event loop. ran then proves that browse really showed the dialog, rather than returning
        // at once.
        QTimer::singleShot(0, m_dialog, [&] {
            ran = true;
            QVERIFY(m_dialog->isVisible());
            answer(m_dialog);
        });
        // Blocks until answer closes the dialog, which keeps the captured references to locals
        // valid while the timer runs.
        browse(m_dialog, m_field);
        QVERIFY(ran);
        QVERIFY(!m_dialog->isVisible());
    }

private slots:
    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_field = new QLineEdit(QStringLiteral("old text"), m_window.get());
        m_dialog = createOpenDialog(m_window.get());
        m_window->show();
    }
    void cleanup() { m_window.reset(); }

    void dialogIsPlain()
    {
        QCOMPARE(m_dialog->parent(), m_window.get());
        // The non-native dialog is what lets tests find its fileNameEdit child and drive it with
        // key clicks.
        QVERIFY(m_dialog->testOption(QFileDialog::DontUseNativeDialog));
        QVERIFY(m_dialog->testOption(QFileDialog::DontConfirmOverwrite));
        QCOMPARE(m_dialog->fileMode(), QFileDialog::AnyFile);
        QCOMPARE(m_dialog->viewMode(), QFileDialog::Detail);
        QCOMPARE(m_dialog->acceptMode(), QFileDialog::AcceptOpen);
        QVERIFY(m_dialog->isSizeGripEnabled());
        QVERIFY(m_dialog->defaultSuffix().isEmpty());
        // Either form is accepted for the filter list: no filters at all, or the single translated
        // default "All Files (*)".
        QVERIFY(m_dialog->nameFilters().isEmpty() ||
                m_dialog->nameFilters() == QStringList{QFileDialog::tr("All Files (*)")});
        QVERIFY(!m_dialog->isVisible());
    }

    void testAnswerFillsOrKeepsTheField_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("confirm") << true << "/tmp/папка/файл 1.bin"
                                 << "/tmp/папка/файл 1.bin";
        QTest::newRow("cancel") << false << ""
                                << "old text";
    }
    void testAnswerFillsOrKeepsTheField()
    {
        QFETCH(bool, confirm);
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        // With a queued answer, browse returns without showing the dialog. A nullopt answer acts
        // as a cancel and leaves "old text" in place.
        setNextBrowseAnswerForTesting(confirm ? std::optional(answer) : std::nullopt);
        browse(m_dialog, m_field);
        QCOMPARE(m_field->text(), expected);
        QVERIFY(!m_dialog->isVisible());
    }

    void dialogNamesANewFileAndRemembersIt()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString chosen = dir.filePath(QStringLiteral("ещё нет.enc"));
        browseAnswering([&](QFileDialog* dialog) {
            // The user types a name that does not exist yet and presses Enter.
            dialog->setDirectory(dir.path());
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(QStringLiteral("ещё нет.enc"));
            // Because the file mode is AnyFile, Enter accepts a name that does not exist yet
            // instead of refusing it.
            QTest::keyClick(name, Qt::Key_Return);
        });
        QCOMPARE(m_field->text(), chosen);
        QVERIFY(!QFileInfo::exists(chosen)); // browsing opens nothing

        // Next time the dialog starts at that name; a cancel keeps the field as it is.
        m_field->setText(QStringLiteral("typed meanwhile"));
        QStringList offered;
        browseAnswering([&](QFileDialog* dialog) {
            // Reads the selection the dialog starts with, which must be the path chosen in the
            // previous browse.
            offered = dialog->selectedFiles();
            dialog->reject();
        });
        QCOMPARE(offered.value(0), chosen);
        QCOMPARE(m_field->text(), QStringLiteral("typed meanwhile"));
    }

    void dialogConfirmsAnExistingFileWithoutAsking()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString existing = dir.filePath(QStringLiteral("есть.bin"));
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        browseAnswering([&](QFileDialog* dialog) {
            dialog->setDirectory(dir.path());
            dialog->selectFile(existing);
            // accept is virtual in QDialog, so calling it through the cast still runs the file
            // dialog's own accept with the selected file.
            static_cast<QDialog*>(dialog)->accept();
        });
        QCOMPARE(m_field->text(), existing);
    }

    void droppedFileReplacesTheText_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("withText"); // file managers add the URL as plain text too
        QTest::newRow("latin") << "/home/user/file.bin" << false;
        QTest::newRow("cyrillic with spaces") << "/home/пользователь/мой файл.txt" << true;
    }
    void droppedFileReplacesTheText()
    {
        QFETCH(QString, path);
        QFETCH(bool, withText);
        acceptFileDrops(m_field);
        QMimeData data;
        // Two URLs are dropped, and only the first becomes the field's text.
        data.setUrls({QUrl::fromLocalFile(path), QUrl::fromLocalFile(QStringLiteral("/second"))});
        if (withText)
            data.setText(QUrl::fromLocalFile(path).toString());
        QVERIFY(dropOn(m_field, &data));
        QCOMPARE(m_field->text(), path);
    }

    // While the field holds no path (the condition is false), a file is refused outright:
    // neither its name nor its URL as text gets in.
    void fileRefusedWhileTheFieldHoldsNoPath()
    {
        bool holdsPath = false;
        acceptFileDrops(m_field, [&holdsPath] { return holdsPath; });
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QStringLiteral("/home/user/file.bin"))});
        data.setText(QStringLiteral("file:///home/user/file.bin"));
        QVERIFY(!dropOn(m_field, &data));
        QCOMPARE(m_field->text(), QStringLiteral("old text"));
        // The predicate is called on each drop, so the same data that was refused is accepted
        // after the flag changes.
        holdsPath = true;
        QVERIFY(dropOn(m_field, &data));
        QCOMPARE(m_field->text(), QStringLiteral("/home/user/file.bin"));
    }

    void otherDropsInsertText_data()
    {
        QTest::addColumn<bool>("remoteUrl");
        QTest::newRow("plain text") << false;
        QTest::newRow("remote URL with text") << true;
    }
    void otherDropsInsertText()
    {
        QFETCH(bool, remoteUrl);
        acceptFileDrops(m_field);
        QMimeData data;
        if (remoteUrl)
            data.setUrls({QUrl(QStringLiteral("https://example.org/a"))});
        data.setText(QStringLiteral("XYZ"));
        // The drop position decides where the text goes and is not controlled here, so the checks
        // below test only the length and that removing "XYZ" gives back the old text.
        dropOn(m_field, &data);
        // An ordinary line edit inserts the text where it was dropped.
        QCOMPARE(m_field->text().size(), QStringLiteral("old text").size() + 3);
        QVERIFY(m_field->text().contains(QLatin1String("XYZ")));
        QCOMPARE(QString(m_field->text()).remove(QLatin1String("XYZ")), QStringLiteral("old text"));
    }
};

QTEST_MAIN(TestPathField)
#include "test_path_field.moc"
