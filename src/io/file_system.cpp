#include "io/file_system.h"

#include "io/system_calls.h"

#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Vexlock {

namespace {

int renameWith(const QByteArray& from, const QByteArray& to, unsigned flags)
{
    return retryInterrupted([&] {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
        return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), flags);
#else
        return int(
            ::syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), flags));
#endif
    });
}

int linkName(const QByteArray& from, const QByteArray& to)
{
    return retryInterrupted([&] { return ::link(from.constData(), to.constData()); });
}

int unlinkName(const QByteArray& name)
{
    return retryInterrupted([&] { return ::unlink(name.constData()); });
}

// A new name in the folder of name: prefix and random letters.
QByteArray hiddenBeside(const QByteArray& name, const char* prefix)
{
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray() : name.left(slash + 1);
    return folder + prefix + QByteArray::number(QRandomGenerator::global()->generate(), 36);
}

} // namespace

QByteArray folderOf(const QByteArray& name)
{
    const qsizetype slash = name.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : name.left(qMax<qsizetype>(slash, 1));
}

bool renameFlagRefused(int error)
{
    return error == EINVAL || error == ENOSYS;
}

int renameReplacing(const QByteArray& from, const QByteArray& to)
{
    return retryInterrupted([&] { return ::rename(from.constData(), to.constData()); });
}

int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (renameWith(from, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (!renameFlagRefused(errno))
        return -1;
    // link() fails on an existing name as the flag would.
    if (linkName(from, to) != 0) {
        // A file system with neither (some network and FUSE ones): the name is checked just
        // before, and only a run in that moment could slip in.
        const int linkError = errno;
        if (linkError != EPERM && linkError != EOPNOTSUPP && linkError != ENOSYS) {
            errno = linkError;
            return -1;
        }
        struct stat st;
        if (::lstat(to.constData(), &st) == 0) {
            errno = EEXIST;
            return -1;
        }
        return renameReplacing(from, to);
    }
    if (unlinkName(from) != 0) {
        const int error = errno;
        unlinkName(to);
        errno = error;
        return -1;
    }
    return 0;
}

int exchangeNames(const QByteArray& a, const QByteArray& b)
{
    return renameWith(a, b, RENAME_EXCHANGE);
}

QByteArray linkAside(const QByteArray& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray aside = hiddenBeside(name, ".vexlock-old-");
        if (linkName(name, aside) == 0)
            return aside;
        if (errno != EEXIST)
            break;
    }
    return {};
}

int syncFolder(const QByteArray& folder)
{
    const int fd = retryInterrupted(
        [&] { return ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        return errno;
    const int rc = retryInterrupted([fd] { return ::fsync(fd); });
    const int error = rc == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return error;
}

int syncFolderOf(const QByteArray& name)
{
    const int error = syncFolder(folderOf(name));
    if (error != EACCES)
        return error;
    // The file system holding the folder is reached through the file; a link could lead to
    // another one.
    const int fd = retryInterrupted([&] {
        return ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    });
    if (fd < 0)
        return error;
    const int synced = ::syncfs(fd) == 0 ? 0 : errno;
    ::close(fd);
    return synced;
}

} // namespace Vexlock
