#include "io/file_lock.h"

#include "io/system_calls.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vexlock {

namespace {

// Where these come, the file system keeps no locks at all: every process may go on.
bool keepsNoLocks(int error)
{
    return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP;
}

} // namespace

bool lockForUse(int fd, LockUse use, FileOperation operation, const QString& name)
{
    const int kind = use == LockUse::Read ? LOCK_SH : LOCK_EX;
    if (retryInterrupted([&] { return ::flock(fd, kind | LOCK_NB); }) == 0)
        return true;
    const int error = errno;
    if (keepsNoLocks(error))
        return false;
    if (error == EWOULDBLOCK)
        throw FileError(operation,
                        use == LockUse::Read ? FileProblem::BeingWrittenElsewhere
                                             : FileProblem::OpenElsewhere,
                        name);
    throw FileError::system(operation, name, error);
}

void unlock(int fd) noexcept
{
    const int saved = errno;
    ::flock(fd, LOCK_UN);
    errno = saved;
}

ReplacedFileHold::ReplacedFileHold(int folder, const QByteArray& name, const QString& pathText)
{
    struct stat st;
    // The rename replaces a link itself, never what it leads to; and opening a device may act.
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return;
    const auto openFor = [folder, &name](int access) {
        return retryInterrupted([folder, &name, access] {
            return ::openat(folder, name.constData(),
                            access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        });
    };
    int fd = openFor(O_RDONLY);
    // A file we may only write is one a window of ours may be writing in place.
    if (fd < 0 && errno == EACCES)
        fd = openFor(O_WRONLY);
    if (fd < 0)
        return;
    try {
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return;
        }
        if (lockForUse(fd, LockUse::Read, FileOperation::Replace, pathText))
            m_fd = fd;
        else
            ::close(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
}

ReplacedFileHold::ReplacedFileHold(ReplacedFileHold&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

ReplacedFileHold& ReplacedFileHold::operator=(ReplacedFileHold&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

ReplacedFileHold::~ReplacedFileHold()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace Vexlock
