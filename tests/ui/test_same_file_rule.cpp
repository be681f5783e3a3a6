// A step never empties a file it reads and never reads one it writes, under any name: when two
// path texts name the same file in different words, the step fails with "Ошибка" and the file
// stays byte for byte as it was. Every such step is tried against every way of naming a file
// twice.

#include "app/main_menu_window.h"
#include "app/windows.h"
#include "archive/decrypt_archive_window.h"
#include "archive/encrypt_archive_window.h"
#include "cipher/digit_key.h"
#include "filecrypt/decrypt_file_window.h"
#include "filecrypt/encrypt_file_window.h"
#include "window_test_support.h"

#include <QFileInfo>
#include <QTest>

#include <unistd.h>

using namespace Vexlock;
using namespace TestSupport;

namespace {

const QByteArray Key = QByteArrayLiteral("418207");

enum class Step
{
    EncryptFile,
    DecryptFile,
    FirstMember,
    FurtherMember,
    FirstExtraction,
    LaterExtraction,
};

QByteArray mixedBytes(qsizetype size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 17 + seed + i / 253) & 0xFF);
    return bytes;
}

void extract(const QString& output)
{
    edit(Form11, "Edit5")->setText(output);
    edit(Form11, "Edit7")->setText(QString::fromLatin1(Key));
    button(Form11, "Button4")->click();
}

const QList<QByteArray> Members = {mixedBytes(70'000, 1), mixedBytes(9000, 2)};

} // namespace

Q_DECLARE_METATYPE(Step)

class TestSameFileRule : public WindowTest
{
    Q_OBJECT

private:
    static QWidget* windowOf(Step step)
    {
        switch (step) {
        case Step::EncryptFile:
            return Form7;
        case Step::DecryptFile:
            return Form8;
        case Step::FirstMember:
        case Step::FurtherMember:
            return Form10;
        default:
            return Form11;
        }
    }

    // Makes the file x, named by heldText, the one the step reads (for a further member: the
    // archive being written, which the step would read as its source), and brings the window
    // to the step.
    static void prepare(Step step, const QString& heldText, const WorkDir& dir)
    {
        switch (step) {
        case Step::EncryptFile:
            writeFile(dir.path("x"), mixedBytes(200'000, 3));
            openUnlocked(Form7);
            break;
        case Step::DecryptFile:
            writeFile(dir.path("x"), mixedBytes(200'000, 4));
            openUnlocked(Form8);
            break;
        case Step::FirstMember:
            writeFile(dir.path("x"), mixedBytes(200'000, 5));
            openUnlocked(Form10);
            break;
        case Step::FurtherMember:
            writeFile(dir.path("first.bin"), mixedBytes(200'000, 6));
            openUnlocked(Form10);
            edit(Form10, "Edit2")->setText(dir.path("first.bin"));
            edit(Form10, "Edit3")->setText(heldText);
            button(Form10, "Button3")->click();
            QCOMPARE(edit(Form10, "Edit6")->text(), QStringLiteral("Успешно"));
            button(Form10, "BitBtn1")->click();
            break;
        case Step::FirstExtraction:
        case Step::LaterExtraction:
            writeFile(dir.path("x"), transformed(Members[0], Key, Direction::Encode) + "|end|" +
                                         transformed(Members[1], Key, Direction::Encode) + "|end|");
            openUnlocked(Form11);
            edit(Form11, "Edit2")->setText(heldText);
            button(Form11, "Button3")->click();
            QCOMPARE(edit(Form11, "Edit6")->text(), QStringLiteral("Ожидание ответа"));
            if (step == Step::LaterExtraction) {
                extract(dir.path("member1"));
                QCOMPARE(readFile(dir.path("member1")), Members[0]);
            }
            break;
        }
    }

    static void run(Step step, const QString& heldText, const QString& aliasText)
    {
        switch (step) {
        case Step::EncryptFile:
        case Step::DecryptFile: {
            QWidget* w = windowOf(step);
            edit(w, "Edit2")->setText(heldText);
            edit(w, "Edit4")->setText(aliasText);
            if (step == Step::DecryptFile)
                edit(w, "Edit3")->setText(QString::fromLatin1(Key));
            button(w, "Button3")->click();
            break;
        }
        case Step::FirstMember:
            edit(Form10, "Edit2")->setText(heldText);
            edit(Form10, "Edit3")->setText(aliasText);
            button(Form10, "Button3")->click();
            break;
        case Step::FurtherMember:
            edit(Form10, "Edit2")->setText(aliasText);
            button(Form10, "Button4")->click();
            break;
        case Step::FirstExtraction:
        case Step::LaterExtraction:
            extract(aliasText);
            break;
        }
    }

private slots:
    void sameFileUnderAnotherName_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<QString>("heldText");
        QTest::addColumn<QString>("aliasText");
        QTest::addColumn<QString>("startButton");
        QTest::addColumn<bool>("buttonStays");

        const struct
        {
            const char* name;
            Step step;
            const char* startButton;
            bool buttonStays; // the step fails before it hides its start button
        } steps[] = {
            {"encrypt file", Step::EncryptFile, "Button3", false},
            {"decrypt file", Step::DecryptFile, "Button3", true},
            {"first member", Step::FirstMember, "Button3", false},
            {"further member", Step::FurtherMember, "Button4", false},
            {"first extraction", Step::FirstExtraction, "Button4", true},
            {"later extraction", Step::LaterExtraction, "Button4", true},
        };
        // "@" stands for the work folder's absolute path.
        const struct
        {
            const char* name;
            const char* held;
            const char* alias;
        } aliases[] = {
            {"absolute and relative", "@/x", "x"},
            {"relative and absolute", "x", "@/x"},
            {"x and ./x", "x", "./x"},
            {"through a/..", "x", "a/../x"},
            {"doubled slash", "@/x", "@//x"},
            {"symbolic link", "x", "link"},
            {"symbolic link to the folder", "x", "here/x"},
            {"hard link", "x", "hard"},
            {"hard link, held by its link", "hard", "@/x"},
        };
        for (const auto& s : steps)
            for (const auto& a : aliases)
                QTest::addRow("%s, %s", s.name, a.name)
                    << s.step << QString::fromLatin1(a.held) << QString::fromLatin1(a.alias)
                    << QString::fromLatin1(s.startButton) << s.buttonStays;
    }
    void sameFileUnderAnotherName()
    {
        QFETCH(Step, step);
        QFETCH(QString, heldText);
        QFETCH(QString, aliasText);
        QFETCH(QString, startButton);
        QFETCH(bool, buttonStays);
        WorkDir dir;
        heldText.replace('@', dir.path());
        aliasText.replace('@', dir.path());
        // x keeps its inode when the preparation fills it, so the hard link made now stays one.
        writeFile(dir.path("x"), QByteArray());
        QVERIFY(::link(QFile::encodeName(dir.path("x")), QFile::encodeName(dir.path("hard"))) == 0);
        QVERIFY(QFile::link("x", dir.path("link")));
        QVERIFY(QFile::link(".", dir.path("here")));
        QVERIFY(QDir(dir.path()).mkdir("a"));
        prepare(step, heldText, dir);
        if (QTest::currentTestFailed())
            return;
        const QByteArray before = readFile(dir.path("x"));
        QVERIFY(!before.isEmpty());
        const QStringList heldBefore = testFilesHeld(dir.path());

        run(step, heldText, aliasText);

        QWidget* w = windowOf(step);
        QCOMPARE(edit(w, "Edit6")->text(), QStringLiteral("Ошибка"));
        QVERIFY(readFile(dir.path("x")) == before);
        QVERIFY(QFileInfo(dir.path("link")).isSymLink());
        QCOMPARE(shown(w, startButton.toLatin1()), buttonStays);
        if (step == Step::FurtherMember) {
            // No step can write to the archive any more: it is closed.
            QCOMPARE(testFilesHeld(dir.path()), QStringList());
        } else {
            QCOMPARE(testFilesHeld(dir.path()), heldBefore);
        }

        if (step == Step::FirstExtraction || step == Step::LaterExtraction) {
            // The stream still stands at the member: another name restores it.
            const int member = step == Step::FirstExtraction ? 0 : 1;
            extract(dir.path("restored"));
            QCOMPARE(readFile(dir.path("restored")), Members[member]);
            QVERIFY(readFile(dir.path("x")) == before);
        }
    }
};

QTEST_MAIN(TestSameFileRule)
#include "test_same_file_rule.moc"
