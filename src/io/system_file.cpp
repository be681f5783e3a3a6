#include "io/system_file.h"

#include "io/byte_file.h"
#include "io/event_pump.h"
#include "io/file_error.h"
#include "io/file_lock.h"
#include "io/file_system.h"
#include "io/system_calls.h"

#include <QFileInfo>

#include <cerrno>
#include <utility>

#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace Vexlock {

namespace {

[[noreturn]] void fail(FileOperation operation, const QString& name, int error)
{
    throw FileError::system(operation, name, error);
}

// A signal that stops the step (Ctrl-C on the command line) must not leave a read or write
// waiting on a pipe that never moves.
void throwIfAborted()
{
    if (EventPump::stepsAborted())
        throw StepAborted();
}

// The kernel's own file systems give sizes that are no lengths: sysfs says 4096 for a line of a
// few bytes.
bool sizeIsNoLength(int fd)
{
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (fs.f_type) {
    case SYSFS_MAGIC:
    case PROC_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
        return true;
    }
    return false;
}

} // namespace

void SystemFile::lockAgainstOurOtherProcesses(FileOperation operation)
{
    m_locked = lockForUse(m_fd, m_mode == AccessMode::Read ? LockUse::Read : LockUse::Write,
                          operation, m_name);
}

void SystemFile::refuseIfCutShort(qint64 position) const
{
    // A file that grows is read to the end it shows; one that another program cut (truncate, a
    // shell's "> file") ends before the size it had, and what was read of it is no whole file.
    if (m_mode == AccessMode::Read && position >= 0 && position < m_sizeAtOpen &&
        !sizeIsNoLength(m_fd))
        throw FileError(FileOperation::Read, FileProblem::CutShort, m_name);
}

void SystemFile::waitFor(short events, EventPump* pump)
{
    for (;;) {
        pollfd entry{m_fd, events, 0};
        // A stop signal that came before the wait, say while a prompt was shown, ends it too.
        const int ready = waitUnlessAborted(&entry, 1, pump ? pump->msecsUntilDue() : -1);
        // Ready, hung up or failed: the read or write that follows tells which.
        if (ready > 0)
            return;
        if (ready < 0 && errno != EINTR)
            fail(FileOperation::Wait, m_name, errno);
        if (ready == 0 && pump)
            pump->pump();
    }
}

qsizetype SystemFile::read(char* data, qsizetype maxSize, EventPump* pump)
{
    for (;;) {
        // A pipe reads as ended only once a writer has come and gone, which poll() reports.
        if (m_waits)
            waitFor(POLLIN, pump);
        const ssize_t n = ::read(m_fd, data, size_t(maxSize));
        if (n == 0 && m_sizeAtOpen >= 0)
            refuseIfCutShort(::lseek(m_fd, 0, SEEK_CUR));
        if (n >= 0)
            return qsizetype(n);
        if (errno == EINTR) {
            throwIfAborted();
            continue;
        }
        if (m_waits && errno == EAGAIN)
            continue;
        fail(FileOperation::Read, m_name, errno);
    }
}

qsizetype SystemFile::readAt(qint64 offset, char* data, qsizetype maxSize)
{
    const ssize_t n =
        retryInterrupted([&] { return ::pread(m_fd, data, size_t(maxSize), off_t(offset)); });
    if (n < 0)
        fail(FileOperation::Read, m_name, errno);
    if (n == 0)
        refuseIfCutShort(offset);
    return qsizetype(n);
}

void SystemFile::write(const char* data, qsizetype size, EventPump* pump)
{
    while (size > 0) {
        if (m_waits)
            waitFor(POLLOUT, pump);
        const ssize_t n = ::write(m_fd, data, size_t(size));
        if (n < 0 && errno == EINTR) {
            throwIfAborted();
            continue;
        }
        if (n < 0 && m_waits && errno == EAGAIN)
            continue;
        if (n <= 0)
            fail(FileOperation::Write, m_name, n < 0 ? errno : ENOSPC);
        data += n;
        size -= n;
    }
}

void SystemFile::truncate(qint64 size)
{
    // Without the seek the next write would leave a hole where the cut bytes were.
    if (retryInterrupted([&] { return ::ftruncate(m_fd, off_t(size)); }) != 0 ||
        ::lseek(m_fd, off_t(size), SEEK_SET) < 0)
        fail(FileOperation::Write, m_name, errno);
}

void SystemFile::sync()
{
    if (retryInterrupted([this] { return ::fsync(m_fd); }) != 0)
        fail(FileOperation::Write, m_name, errno);
    if (!m_newName)
        return;
    // The folder the new name went into: through a link, the one it leads to.
    const QString canonical = QFileInfo(m_name).canonicalFilePath();
    if (const int error =
            syncFolderOf(ByteFile::nativeName(canonical.isEmpty() ? m_name : canonical)))
        fail(FileOperation::Write, m_name, error);
}

void SystemFile::setPermissions(uint mode)
{
    // FAT and exFAT give every file one mode and refuse to set any, even that one: a file that
    // has the mode already needs no call.
    struct stat st;
    if (::fstat(m_fd, &st) == 0 && (st.st_mode & 07777) == mode_t(mode))
        return;
    if (::fchmod(m_fd, mode_t(mode)) != 0)
        fail(FileOperation::Write, m_name, errno);
}

void SystemFile::setOwner(uint owner, uint group)
{
    // As for the mode: a file system with one owner for all its files refuses even that one.
    struct stat st;
    if (::fstat(m_fd, &st) == 0 && st.st_uid == uid_t(owner) && st.st_gid == gid_t(group))
        return;
    if (::fchown(m_fd, uid_t(owner), gid_t(group)) != 0 && errno != EPERM)
        fail(FileOperation::Write, m_name, errno);
}

void SystemFile::close()
{
    const int fd = std::exchange(m_fd, -1);
    m_mode == AccessMode::Read ? OpenFiles::removeReader(m_id) : OpenFiles::removeWriter(m_id);
    // A descriptor shared with another process (a standard stream) would keep the lock.
    if (std::exchange(m_locked, false))
        unlock(fd);
    // The file is released either way; EINTR means it was closed all the same.
    if (::close(fd) != 0 && errno != EINTR)
        fail(FileOperation::Close, m_name, errno);
}

} // namespace Vexlock
