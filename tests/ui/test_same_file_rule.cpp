// A step never empties a file it reads and never reads one it writes, under any name: when two
// path texts name the same file in different words, the step fails with "Ошибка" and the file
// stays byte for byte as it was. Every such step is tried against every way of naming a file
// twice.

#include "app/main_menu_window.h"
#include "app/window_registry.h"
#include "archive/decrypt_archive_window.h"
#include "archive/encrypt_archive_window.h"
#include "cipher/digit_key.h"
#include "file_steps.h"
#include "filecrypt/decrypt_file_window.h"
#include "filecrypt/encrypt_file_window.h"

#include <QFileInfo>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vexlock;
using namespace TestSupport;

namespace {

const QList<QByteArray> Members = {mixedBytes(70'000, 1), mixedBytes(9000, 2)};

bool giveToNobody(const QString& path)
{
    const passwd* nobody = ::getpwnam("nobody");
    return nobody &&
           ::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) == 0;
}

} // namespace

class TestSameFileRule : public WindowTest
{
    Q_OBJECT

private:
    // Makes the file x, named by heldText, the one the step reads (for a further member: the
    // archive being written, which the step would read as its source), and brings the window
    // to the step; an extraction after restoring membersBefore members.
    static void prepare(Step step, const QString& heldText, int membersBefore, const WorkDir& dir)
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
            firstMember(dir.path("first.bin"), heldText);
            QCOMPARE(status(step), QStringLiteral("Успешно"));
            break;
        case Step::Scan: // reads one file and writes none: no second name to give
            break;
        case Step::Extraction:
            writeFile(dir.path("x"), archiveOf(Members, StepKey));
            openUnlocked(Form11);
            scan(heldText);
            QCOMPARE(status(step), QStringLiteral("Ожидание ответа"));
            for (int m = 0; m < membersBefore; ++m) {
                const QString restored = dir.path(QStringLiteral("member%1").arg(m + 1));
                extract(restored);
                QCOMPARE(readFile(restored), Members[m]);
            }
            break;
        }
    }

    static void run(Step step, const QString& heldText, const QString& aliasText)
    {
        switch (step) {
        case Step::EncryptFile:
            return encryptFile(heldText, aliasText);
        case Step::DecryptFile:
            return decryptFile(heldText, aliasText);
        case Step::FirstMember:
            return firstMember(heldText, aliasText);
        case Step::FurtherMember:
            return furtherMember(aliasText);
        case Step::Scan:
            return;
        case Step::Extraction:
            return extract(aliasText);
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
        QTest::addColumn<int>("membersBefore"); // members an extraction restored already

        const struct
        {
            const char* name;
            Step step;
            const char* startButton;
            bool buttonStays; // the step fails before it hides its start button
            int membersBefore;
        } steps[] = {
            {"encrypt file", Step::EncryptFile, "Button3", false, 0},
            {"decrypt file", Step::DecryptFile, "Button3", true, 0},
            {"first member", Step::FirstMember, "Button3", false, 0},
            {"further member", Step::FurtherMember, "Button4", false, 0},
            {"first extraction", Step::Extraction, "Button4", true, 0},
            {"later extraction", Step::Extraction, "Button4", true, 1},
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
                    << QString::fromLatin1(s.startButton) << s.buttonStays << s.membersBefore;
    }
    void sameFileUnderAnotherName()
    {
        QFETCH(Step, step);
        QFETCH(QString, heldText);
        QFETCH(QString, aliasText);
        QFETCH(QString, startButton);
        QFETCH(bool, buttonStays);
        QFETCH(int, membersBefore);
        WorkDir dir;
        heldText.replace('@', dir.path());
        aliasText.replace('@', dir.path());
        // x keeps its inode when the preparation fills it, so the hard link made now stays one.
        writeFile(dir.path("x"), QByteArray());
        QVERIFY(::link(QFile::encodeName(dir.path("x")), QFile::encodeName(dir.path("hard"))) == 0);
        QVERIFY(QFile::link("x", dir.path("link")));
        QVERIFY(QFile::link(".", dir.path("here")));
        QVERIFY(QDir(dir.path()).mkdir("a"));
        prepare(step, heldText, membersBefore, dir);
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

        if (step == Step::Extraction) {
            // The stream still stands at the member: another name restores it.
            extract(dir.path("restored"));
            QCOMPARE(readFile(dir.path("restored")), Members[membersBefore]);
            QVERIFY(readFile(dir.path("x")) == before);
        }
    }

    // The file to read is in a folder the user may not search, so the system cannot say what it
    // is, and the file to create is a hard link to it in another folder: it might be the same
    // file, and the step fails before anything is created or emptied.
    void fileTheSystemCannotLookAt_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<QString>("startButton");
        QTest::addColumn<bool>("buttonStays");
        QTest::newRow("first member") << Step::FirstMember << "Button3" << false;
        QTest::newRow("first extraction") << Step::Extraction << "Button4" << true;
    }
    void fileTheSystemCannotLookAt()
    {
        QFETCH(Step, step);
        QFETCH(QString, startButton);
        QFETCH(bool, buttonStays);
        if (::geteuid() != 0)
            QSKIP("needs root, to act as another user");
        WorkDir dir;
        const QString hidden = dir.path("private");
        const QString x = dir.path("private/x");
        const QString link = dir.path("public/x");
        const QByteArray content =
            step == Step::Extraction ? archiveOf(Members, StepKey) : mixedBytes(200'000, 7);
        QVERIFY(QDir().mkdir(hidden) && QDir().mkdir(dir.path("public")));
        writeFile(x, content);
        QCOMPARE(::link(QFile::encodeName(x).constData(), QFile::encodeName(link).constData()), 0);
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        QVERIFY(giveToNobody(hidden) && giveToNobody(dir.path("public")) && giveToNobody(x));
        {
            AsNobody user;
            QVERIFY(user.ok());
            if (step == Step::Extraction) {
                openUnlocked(Form11);
                scan(x);
                QCOMPARE(status(step), QStringLiteral("Ожидание ответа"));
            } else {
                openUnlocked(Form10);
            }
            // The user's own folder, shut even to its owner.
            QCOMPARE(::chmod(QFile::encodeName(hidden).constData(), 0), 0);
            step == Step::Extraction ? extract(link) : firstMember(x, link);
            QCOMPARE(::chmod(QFile::encodeName(hidden).constData(), 0700), 0);
        }

        QCOMPARE(status(step), QStringLiteral("Ошибка"));
        QVERIFY(readFile(x) == content);
        QCOMPARE(shown(windowOf(step), startButton.toLatin1()), buttonStays);
        QCOMPARE(testFilesHeld(dir.path()), QStringList());
        if (step == Step::Extraction) {
            // Nothing was opened: the first member goes to another name.
            extract(dir.path("restored"));
            QCOMPARE(readFile(dir.path("restored")), Members[0]);
        }
    }
};

QTEST_MAIN(TestSameFileRule)
#include "test_same_file_rule.moc"
