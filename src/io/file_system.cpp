/*
 * Provides the folder-relative name operations that a complete-or-absent output is built from;
 * each retries interrupted calls and reports through errno. Where renameat2's flags are refused,
 * renames fall back first to a link and an unlink, then to a look before a plain rename. Hidden
 * names come from random letters and are redrawn on a clash, up to 100 times. Syncing a folder
 * held only as a path descriptor falls back to syncing its file system through the file.
 */
#include "io/file_system.h"

#include "io/system_calls.h"

#include <QRandomGenerator>

#include <cerrno>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace Vexlock {

namespace {

int renameWith(int folder, const QByteArray& from, const QByteArray& to, unsigned flags)
{
    // From glibc 2.28 renameat2 has a library wrapper; before that it is made as a raw system
    // call, and both set errno on failure.
    return retryInterrupted([&] {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
        return ::renameat2(folder, from.constData(), folder, to.constData(), flags);
#else
        return int(
            ::syscall(SYS_renameat2, folder, from.constData(), folder, to.constData(), flags));
#endif
    });
}

// A new name in the folder of name: prefix and random letters.
QByteArray hiddenBeside(const QByteArray& name, const char* prefix)
{
    const qsizetype slash = name.lastIndexOf('/');
    // The folder part keeps its trailing slash, so "a/b" gives "a/" plus the prefix, and a bare
    // name gives the prefix alone.
    const QByteArray folder = slash < 0 ? QByteArray() : name.left(slash + 1);
    // A random 32-bit value written in base 36 takes at most seven characters.
    return folder + prefix + QByteArray::number(QRandomGenerator::global()->generate(), 36);
}

QByteArray randomLetters(int count)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray text(count, Qt::Uninitialized);
    for (char& c : text)
        c = letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))];
    return text;
}

// The file system holding the folder, reached through the file; a link could lead to another
// one. error where the file cannot be opened.
int syncFileSystemThrough(int folder, const QByteArray& name, int error)
{
    const int fd = retryInterrupted([&] {
        return ::openat(folder, name.constData(),
                        O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    });
    if (fd < 0)
        return error;
    const int synced = ::syncfs(fd) == 0 ? 0 : errno;
    ::close(fd);
    return synced;
}

} // namespace

QByteArray folderOf(const QByteArray& name)
{
    const qsizetype slash = name.lastIndexOf('/');
    // qMax keeps the root: "/x" has its slash at 0, so "/" is returned rather than an empty name;
    // "a/b" gives "a".
    return slash < 0 ? QByteArray(".") : name.left(qMax<qsizetype>(slash, 1));
}

int openFolder(const QByteArray& name)
{
    const int fd = retryInterrupted(
        [&] { return ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    // Only EACCES falls back: a folder that may be searched but not read still yields a path
    // descriptor, which syncFolder() recognises by O_PATH.
    if (fd >= 0 || errno != EACCES)
        return fd;
    return retryInterrupted(
        [&] { return ::open(name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
}

bool renameFlagRefused(int error)
{
    return error == EINVAL || error == ENOSYS;
}

int identityAt(int folder, const QByteArray& name, FileId* id)
{
    struct statx st;
    if (::statx(folder, name.constData(), AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_INO,
                &st) != 0)
        return -1;
    *id = FileId{quint64(makedev(st.stx_dev_major, st.stx_dev_minor)), quint64(st.stx_ino)};
    return 0;
}

int identityOf(int fd, FileId* id)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return -1;
    *id = FileId{quint64(st.st_dev), quint64(st.st_ino)};
    return 0;
}

bool nameRefused(int error)
{
    return error == ENOENT || error == EINVAL || error == EILSEQ;
}

int renameReplacing(int folder, const QByteArray& from, const QByteArray& to)
{
    return retryInterrupted(
        [&] { return ::renameat(folder, from.constData(), folder, to.constData()); });
}

int renameNoReplace(int folder, const QByteArray& from, const QByteArray& to)
{
    if (renameWith(folder, from, to, RENAME_NOREPLACE) == 0)
        return 0;
    // Any other failure, EEXIST included, is the answer; only a refused flag tries another way.
    if (!renameFlagRefused(errno))
        return -1;
    // link() fails on an existing name as the flag would.
    if (linkName(folder, from, to) != 0) {
        // A file system with neither (some network and FUSE ones): the name is checked just
        // before, and only a run in that moment could slip in.
        const int linkError = errno;
        // Only a file system without hard links goes on to the look and the plain rename; any
        // other link failure, such as EEXIST, is returned as it is.
        if (linkError != EPERM && linkError != EOPNOTSUPP && linkError != ENOSYS) {
            errno = linkError;
            return -1;
        }
        FileId there;
        // Any identity found means something holds the name, whether a link or a file, and the
        // plain rename would replace it.
        if (identityAt(folder, to, &there) == 0) {
            errno = EEXIST;
            return -1;
        }
        return renameReplacing(folder, from, to);
    }
    // Both names now lead to the file, and dropping from completes the move. If that fails, the
    // new name is removed again and errno keeps the first unlink's error.
    if (unlinkName(folder, from) != 0) {
        const int error = errno;
        unlinkName(folder, to);
        errno = error;
        return -1;
    }
    return 0;
}

int exchangeNames(int folder, const QByteArray& a, const QByteArray& b)
{
    return renameWith(folder, a, b, RENAME_EXCHANGE);
}

int linkName(int folder, const QByteArray& from, const QByteArray& to)
{
    return retryInterrupted(
        [&] { return ::linkat(folder, from.constData(), folder, to.constData(), 0); });
}

int unlinkName(int folder, const QByteArray& name)
{
    return retryInterrupted([&] { return ::unlinkat(folder, name.constData(), 0); });
}

QByteArray linkAside(int folder, const QByteArray& name)
{
    // EEXIST means the random name was taken, so another is drawn; any other error ends the loop
    // with errno set for the caller.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray aside = hiddenBeside(name, ".vexlock-old-");
        if (linkName(folder, name, aside) == 0)
            return aside;
        if (errno != EEXIST)
            break;
    }
    return {};
}

int createHidden(int folder, QByteArray* name, const QByteArray& suffix)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray candidate = ".vexlock-" + randomLetters(6) + suffix;
        const int fd = retryInterrupted([&] {
            return ::openat(folder, candidate.constData(),
                            O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        });
        if (fd >= 0) {
            *name = candidate;
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    return -1;
}

int syncFolder(int folder)
{
    const int flags = ::fcntl(folder, F_GETFL);
    if (flags < 0)
        return errno;
    // A path descriptor, of a folder that may not be read: the caller syncs its file system.
    if (flags & O_PATH)
        return EACCES;
    const int rc = retryInterrupted([folder] { return ::fsync(folder); });
    // EINVAL from fsync means the file system does not sync folders, which counts as success.
    return rc == 0 || errno == EINVAL ? 0 : errno;
}

int syncFolder(const QByteArray& folder)
{
    const int fd = retryInterrupted(
        [&] { return ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        return errno;
    const int error = syncFolder(fd);
    ::close(fd);
    return error;
}

int syncFolderOf(int folder, const QByteArray& name)
{
    const int error = syncFolder(folder);
    // EACCES stands for a path descriptor here, so the file system is synced through name instead;
    // if name cannot be opened, the original EACCES is returned.
    return error == EACCES ? syncFileSystemThrough(folder, name, error) : error;
}

int syncFolderOf(const QByteArray& name)
{
    const int error = syncFolder(folderOf(name));
    return error == EACCES ? syncFileSystemThrough(AT_FDCWD, name, error) : error;
}

} // namespace Vexlock
