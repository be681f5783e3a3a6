/*
 * Tests the low-level name and folder helpers: splitting off a name's folder, renames that refuse
 * or replace a target without following links, swapping two names, a second hard link made beside
 * a file, private hidden files, a name's identity, and folder syncs. Each test makes a WorkDir and
 * then works with relative names; the comparison with dir.path shows they land in that work
 * folder. namesStayInAMovedFolder chains the descriptor-based calls in one order: create hidden,
 * rename into a free name, link the old file aside, exchange or replace, unlink the aside name,
 * sync.
 */
#include "io/file_system.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <cerrno>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Vexlock;
using namespace TestSupport;

namespace {

// Gives the inode of the name itself, since lstat does not follow a final link, or 0 when lstat
// fails, so a missing name reads as 0.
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
    // A bare name lies in "."; a name just under the root lies in "/"; any other name lies in the
    // part before its last slash.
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

        // Cleared first, so the EEXIST check below shows the refused call set errno itself.
        errno = 0;
        const int rc = Vexlock::renameNoReplace("new", "target");
        if (moved) {
            QCOMPARE(rc, 0);
            QCOMPARE(readFile("target"), QByteArray("new bytes"));
            // The source name is gone, so the bytes were moved under the new name rather than
            // copied.
            QVERIFY(!QFile::exists("new"));
            return;
        }
        QCOMPARE(rc, -1);
        QCOMPARE(errno, EEXIST);
        // On refusal the source keeps its name and bytes.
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
        // Only the link entry is replaced: its target "file" is not written through.
        QCOMPARE(renameReplacing("new", "link"), 0);
        QCOMPARE(readFile("link"), QByteArray("new bytes"));
        // An empty link target means "link" now names a regular file, no longer a link.
        QVERIFY(QFile::symLinkTarget("link").isEmpty());
        QCOMPARE(readFile("file"), QByteArray("old bytes"));
    }

    void exchangeSwapsTwoFiles()
    {
        WorkDir dir(false);
        writeFile("a", "bytes of a");
        writeFile("b", "bytes of b");
        // A failed exchange must be the file system refusing the flag, as renameFlagRefused judges
        // the error; only then is the test skipped instead of failed.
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
        // The aside name is put in "sub", the file's own folder, and starts with a hidden prefix.
        QVERIFY(aside.startsWith("sub/.vexlock-old-"));
        // The same inode shows a hard link to the one file, not a copy.
        QCOMPARE(inodeOf(aside.constData()), inodeOf("sub/x"));
        QCOMPARE(readFile("sub/x"), QByteArray("bytes"));
    }

    void linkAsideOfNothing()
    {
        WorkDir dir(false);
        errno = 0;
        // For a missing source the result is an empty name, with ENOENT left in errno.
        QVERIFY(linkAside("missing").isEmpty());
        QCOMPARE(errno, ENOENT);
        // Hidden names are listed too, so this shows a failed call leaves no entry at all behind.
        QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // Through a descriptor of the folder, every operation stays in it while it is renamed.
    void namesStayInAMovedFolder()
    {
        WorkDir dir(false);
        QVERIFY(QDir().mkdir("before"));
        writeFile("before/old", "old bytes");
        // The folder is opened before it is renamed; a new empty "before" then takes its old name,
        // so any call that went by path would land in that empty folder instead.
        const int folder = openFolder("before");
        QVERIFY(folder >= 0);
        QVERIFY(QDir().rename("before", "after"));
        QVERIFY(QDir().mkdir("before"));

        QByteArray name;
        // The generated name is returned through the pointer, relative to the held folder.
        const int fd = createHidden(folder, &name);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "new bytes", 9), 9);
        ::close(fd);
        QCOMPARE(Vexlock::renameNoReplace(folder, name, "new"), 0);
        const QByteArray aside = linkAside(folder, "old");
        QVERIFY(!aside.isEmpty());
        // Where the exchange is not available, a plain replacing rename stands in; either way
        // "old" ends up naming the file with the new bytes.
        if (exchangeNames(folder, "new", "old") != 0)
            QCOMPARE(renameReplacing(folder, "new", "old"), 0);
        // Only the aside name is removed; it held the old file's data alive until the replacement
        // was in place.
        QCOMPARE(unlinkName(folder, aside), 0);
        QCOMPARE(Vexlock::syncFolder(folder), 0);
        ::close(folder);

        QCOMPARE(readFile("after/old"), QByteArray("new bytes"));
        // The new "before" stays empty, so no step resolved a path through the current folder
        // tree.
        QCOMPARE(QDir("before").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // Hidden, of its owner alone, and never over a name that is there.
    void createHiddenMakesANewFile()
    {
        WorkDir dir(false);
        const int folder = openFolder(".");
        QByteArray first;
        QByteArray second;
        // The suffix is passed as raw bytes; the pattern checks it is appended verbatim, non-ASCII
        // letters, ':' and '?' included, after ".vexlock-" and six letters or digits.
        const int a = createHidden(folder, &first, "ж:?");
        const int b = createHidden(folder, &second);
        QVERIFY(a >= 0 && b >= 0);
        QVERIFY2(QRegularExpression("^\\.vexlock-[A-Za-z0-9]{6}ж:\\?$")
                     .match(QString::fromUtf8(first))
                     .hasMatch(),
                 first.constData());
        // Two calls in one folder never get the same name.
        QVERIFY(first != second);
        struct stat st;
        QCOMPARE(::fstat(a, &st), 0);
        // The mask 07777 drops the file-type bits, leaving the permissions: owner read and write
        // only, and an empty file.
        QCOMPARE(int(st.st_mode & 07777), 0600);
        QCOMPARE(st.st_size, 0);
        ::close(a);
        ::close(b);
        ::close(folder);
    }

    // The name itself, a link not followed, as the file system tells it now.
    void identityAtAName()
    {
        WorkDir dir(false);
        writeFile("file", "bytes");
        QVERIFY(QFile::link("file", "link"));
        const int folder = openFolder(".");
        const int fd = ::open("file", O_RDONLY | O_CLOEXEC);
        FileId file;
        FileId link;
        FileId open;
        QCOMPARE(identityAt(folder, "file", &file), 0);
        QCOMPARE(identityAt(folder, "link", &link), 0);
        QCOMPARE(identityOf(fd, &open), 0);
        // The identity read by name equals the one read through an open descriptor of that file.
        QCOMPARE(file, open);
        // The link is not followed, so its identity is the link's own, not the file's.
        QVERIFY(link != file);
        QCOMPARE(file.inode, quint64(inodeOf("file")));
        errno = 0;
        // A missing name gives -1 with ENOENT in errno, unlike syncFolder, which returns the error
        // code itself.
        QCOMPARE(identityAt(folder, "missing", &file), -1);
        QCOMPARE(errno, ENOENT);
        ::close(fd);
        ::close(folder);
    }

    // A folder that may be written and searched but not read is held as a path descriptor,
    // which cannot be synced: its file system is, through a file in it.
    void syncFolderOfAPathDescriptor()
    {
        WorkDir dir(false);
        writeFile("file", "bytes");
        // O_PATH opens the folder without read access; syncFolder on such a descriptor reports
        // EACCES, while syncFolderOf opens the named file in it and succeeds, and a missing file
        // also gives EACCES.
        const int folder = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(folder >= 0);
        QCOMPARE(Vexlock::syncFolder(folder), EACCES);
        QCOMPARE(syncFolderOf(folder, "file"), 0);
        QCOMPARE(syncFolderOf(folder, "missing"), EACCES);
        ::close(folder);
    }

    void syncFolder_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<int>("error");
        QTest::newRow("a folder") << QByteArray(".") << 0;
        QTest::newRow("missing") << QByteArray("missing") << ENOENT;
        // The error is returned as the result, 0 on success: a missing name gives ENOENT, a
        // regular file ENOTDIR.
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
        // The link leads to "file" beside it, yet is refused with EACCES: a link in the folder is
        // not used to reach the file.
        QTest::newRow("a link in it") << QByteArray("drop/link") << EACCES;
    }
    void syncFolderOfAFolderThatMayNotBeRead()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, error);
        // Only root can hand the folder to another user and then become that user.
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
        // Mode 0300 lets the owner write and search "drop" but not list it; 0755 on the work
        // folder lets that user reach it.
        QCOMPARE(::chmod("drop", 0300), 0);
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);

        // The child sets the group before the user, since after setuid it can no longer change its
        // group; it exits 0 only when every result matches.
        const pid_t child = ::fork();
        if (child == 0) {
            const bool asked = ::setgid(nobody->pw_gid) == 0 && ::setuid(nobody->pw_uid) == 0 &&
                               Vexlock::syncFolder("drop") == EACCES && syncFolderOf(name) == error;
            // And through the folder held open, as the outputs hold theirs.
            const int held = asked ? openFolder("drop") : -1;
            // mid(5) strips "drop/", giving the name relative to the held folder.
            const bool heldAsked = held >= 0 && syncFolderOf(held, name.mid(5)) == error;
            ::_exit(heldAsked ? 0 : 1);
        }
        int status = -1;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // Read access comes back before the verdict is checked, so the folder stays removable even
        // when the child failed.
        QCOMPARE(::chmod("drop", 0700), 0);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
};

QTEST_GUILESS_MAIN(TestFileSystem)
#include "test_file_system.moc"
