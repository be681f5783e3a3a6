#include "io/file_system.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cerrno>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Vexlock;
using namespace TestSupport;

namespace {

ino_t inodeOf(const char* name)
{
    struct stat st;
    return ::lstat(name, &st) == 0 ? st.st_ino : 0;
}

} // namespace

class TestFileSystem : public QObject
{
    Q_OBJECT

private slots:
    void folderOfAName_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("folder");
        QTest::newRow("bare name") << QByteArray("x") << QByteArray(".");
        QTest::newRow("at the root") << QByteArray("/x") << QByteArray("/");
        QTest::newRow("relative") << QByteArray("a/b/x") << QByteArray("a/b");
        QTest::newRow("absolute") << QByteArray("/tmp/x") << QByteArray("/tmp");
    }
    void folderOfAName()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, folder);
        QCOMPARE(folderOf(name), folder);
    }

    void renameNoReplace_data()
    {
        QTest::addColumn<QString>("there"); // what is at the target: "", "file", "dangling link"
        QTest::addColumn<bool>("moved");
        QTest::newRow("new name") << "" << true;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("a link that leads nowhere") << "dangling link" << false;
    }
    // Whatever is at the name, even a link to nothing, stays: only a free name is taken.
    void renameNoReplace()
    {
        QFETCH(QString, there);
        QFETCH(bool, moved);
        WorkDir dir(false);
        writeFile("new", "new bytes");
        if (there == "file")
            writeFile("target", "old bytes");
        else if (there == "dangling link")
            QVERIFY(QFile::link("nowhere", "target"));

        errno = 0;
        const int rc = Vexlock::renameNoReplace("new", "target");
        if (moved) {
            QCOMPARE(rc, 0);
            QCOMPARE(readFile("target"), QByteArray("new bytes"));
            QVERIFY(!QFile::exists("new"));
            return;
        }
        QCOMPARE(rc, -1);
        QCOMPARE(errno, EEXIST);
        QCOMPARE(readFile("new"), QByteArray("new bytes"));
        if (there == "file")
            QCOMPARE(readFile("target"), QByteArray("old bytes"));
        else
            QCOMPARE(QFile::symLinkTarget("target"), dir.path("nowhere"));
    }

    // The name that was a link is the new file's; the link's file is untouched.
    void renameReplacingTakesTheNameItself()
    {
        WorkDir dir(false);
        writeFile("new", "new bytes");
        writeFile("file", "old bytes");
        QVERIFY(QFile::link("file", "link"));
        QCOMPARE(renameReplacing("new", "link"), 0);
        QCOMPARE(readFile("link"), QByteArray("new bytes"));
        QVERIFY(QFile::symLinkTarget("link").isEmpty());
        QCOMPARE(readFile("file"), QByteArray("old bytes"));
    }

    void exchangeSwapsTwoFiles()
    {
        WorkDir dir(false);
        writeFile("a", "bytes of a");
        writeFile("b", "bytes of b");
        if (exchangeNames("a", "b") != 0) {
            QVERIFY(renameFlagRefused(errno));
            QSKIP("this file system cannot exchange two names");
        }
        QCOMPARE(readFile("a"), QByteArray("bytes of b"));
        QCOMPARE(readFile("b"), QByteArray("bytes of a"));
    }

    // The second name is in the file's own folder, where a rename can take it back.
    void linkAsideInTheFilesFolder()
    {
        WorkDir dir(false);
        QVERIFY(QDir().mkdir("sub"));
        writeFile("sub/x", "bytes");
        const QByteArray aside = linkAside("sub/x");
        QVERIFY(aside.startsWith("sub/.vexlock-old-"));
        QCOMPARE(inodeOf(aside.constData()), inodeOf("sub/x"));
        QCOMPARE(readFile("sub/x"), QByteArray("bytes"));
    }

    void linkAsideOfNothing()
    {
        WorkDir dir(false);
        errno = 0;
        QVERIFY(linkAside("missing").isEmpty());
        QCOMPARE(errno, ENOENT);
        QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    void syncFolder_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<int>("error");
        QTest::newRow("a folder") << QByteArray(".") << 0;
        QTest::newRow("missing") << QByteArray("missing") << ENOENT;
        QTest::newRow("a file") << QByteArray("file") << ENOTDIR;
    }
    void syncFolder()
    {
        QFETCH(QByteArray, folder);
        QFETCH(int, error);
        WorkDir dir(false);
        writeFile("file", "bytes");
        QCOMPARE(Vexlock::syncFolder(folder), error);
    }

    // A folder one may write to and search but not read (others drop files into it) cannot be
    // opened to be synced: its file system is synced through the file instead, which must be
    // there to be opened.
    void syncFolderOfAFolderThatMayNotBeRead_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("error");
        QTest::newRow("a file in it") << QByteArray("drop/file") << 0;
        QTest::newRow("a name not in it") << QByteArray("drop/missing") << EACCES;
        QTest::newRow("a link in it") << QByteArray("drop/link") << EACCES;
    }
    void syncFolderOfAFolderThatMayNotBeRead()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, error);
        if (::geteuid() != 0)
            QSKIP("needs root, to act as another user");
        WorkDir dir(false);
        QVERIFY(QDir().mkdir("drop"));
        writeFile("drop/file", "bytes");
        QVERIFY(QFile::link("file", "drop/link"));
        const passwd* nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        for (const char* owned : {"drop", "drop/file"})
            QCOMPARE(::chown(owned, nobody->pw_uid, nobody->pw_gid), 0);
        QCOMPARE(::chmod("drop", 0300), 0);
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);

        const pid_t child = ::fork();
        if (child == 0) {
            const bool asked = ::setgid(nobody->pw_gid) == 0 && ::setuid(nobody->pw_uid) == 0 &&
                               Vexlock::syncFolder("drop") == EACCES && syncFolderOf(name) == error;
            ::_exit(asked ? 0 : 1);
        }
        int status = -1;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QCOMPARE(::chmod("drop", 0700), 0);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
};

QTEST_GUILESS_MAIN(TestFileSystem)
#include "test_file_system.moc"
