#include "io/byte_file.h"

#include "io/event_pump.h"
#include "io/file_lock.h"
#include "io/file_system.h"
#include "io/same_file.h"
#include "io/system_calls.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace Vexlock {

namespace {

std::atomic<qint64> s_bytesRead = 0;

FileId idOf(const struct stat& st)
{
    return FileId{quint64(st.st_dev), quint64(st.st_ino)};
}

[[noreturn]] void fail(FileOperation operation, const QString& name, int error)
{
    throw FileError::system(operation, name, error);
}

[[noreturn]] void refuse(FileOperation operation, const QString& name, FileProblem problem)
{
    throw FileError(operation, problem, name);
}

void closeQuietly(int fd)
{
    // Linux releases the descriptor even when close() reports EINTR: never retry.
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

// The system would cut a name at its first NUL. How long a name may be is the file system's to
// say: exFAT and NTFS hold 255 UTF-16 units, which may be 765 bytes.
int checkName(const QByteArray& name)
{
    if (name.isEmpty())
        return ENOENT;
    if (name.contains('\0'))
        return EINVAL;
    return 0;
}

// A signal that stops the step (Ctrl-C on the command line) must not leave a read or write
// waiting on a pipe that never moves.
void throwIfAborted()
{
    if (EventPump::stepsAborted())
        throw StepAborted();
}

int openRetrying(const QByteArray& name, int flags, mode_t mode = 0)
{
    return retryInterrupted([&] { return ::open(name.constData(), flags, mode); });
}

// O_NONBLOCK kept a named pipe from stalling the open; reads and writes of a file that is no
// pipe or device then block as usual.
bool makeBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Pipes and character devices can keep a reader or writer waiting indefinitely.
bool waitsForData(const struct stat& st)
{
    return S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode);
}

// The descriptor that a name of the process's own streams stands for (/dev/stdin, /dev/fd/N,
// /proc/self/fd/N), or -1.
int ownDescriptorNamed(const QByteArray& name)
{
    const QList<std::pair<QByteArray, int>> streams = {{"/dev/stdin", STDIN_FILENO},
                                                       {"/dev/stdout", STDOUT_FILENO},
                                                       {"/dev/stderr", STDERR_FILENO}};
    for (const auto& [stream, fd] : streams)
        if (name == stream)
            return fd;
    for (const QByteArray& prefix : {QByteArray("/dev/fd/"), QByteArray("/proc/self/fd/")}) {
        const QByteArray number = name.mid(prefix.size());
        if (!name.startsWith(prefix) || number.isEmpty() || number.size() > 9 ||
            !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        return number.toInt();
    }
    return -1;
}

// Linux opens such a name anew, which a socket refuses (ENXIO) and which checks the permissions
// of a file the process holds already (EACCES when another user opened it for us, as runuser
// or sudo with a redirection do). The name means the descriptor, so it is taken itself, when
// it is open for the access asked. Returns -1 with errno untouched otherwise.
int takeOwnDescriptor(const QByteArray& name, int flags)
{
    const int saved = errno;
    const int own = ownDescriptorNamed(name);
    const int status = own < 0 ? -1 : ::fcntl(own, F_GETFL);
    const int access = status & O_ACCMODE;
    const int copy = status >= 0 && (access == O_RDWR || access == (flags & O_ACCMODE))
                         ? ::fcntl(own, F_DUPFD_CLOEXEC, 3)
                         : -1;
    errno = saved;
    return copy;
}

// Opens the file a path text names, without blocking on a pipe, and refuses a folder.
std::pair<int, struct stat> openNoFolder(FileOperation operation, const QString& pathText,
                                         int flags, mode_t mode = 0)
{
    const QByteArray name = ByteFile::nativeName(pathText);
    if (const int error = checkName(name))
        fail(operation, pathText, error);
    int fd = openRetrying(name, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
    bool taken = false;
    if (fd < 0 && (errno == ENXIO || errno == EACCES)) {
        fd = takeOwnDescriptor(name, flags);
        taken = fd >= 0;
    }
    if (fd < 0)
        fail(operation, pathText, errno);
    struct stat st;
    // A descriptor taken shares its flags with whoever passed it: they are left as they are.
    if (::fstat(fd, &st) != 0 || (!taken && !waitsForData(st) && !makeBlocking(fd))) {
        const int error = errno;
        closeQuietly(fd);
        fail(operation, pathText, error);
    }
    if (S_ISDIR(st.st_mode)) {
        closeQuietly(fd);
        fail(operation, pathText, EISDIR);
    }
    return {fd, st};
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

// No file on disk has this device number, so a memory device never shares an identity with one.
constexpr quint64 MemoryDeviceNumber = ~quint64(0);

} // namespace

QByteArray ByteFile::nativeName(const QString& pathText)
{
    return QFile::encodeName(pathText);
}

ByteFile ByteFile::openForReading(const QString& pathText)
{
    const auto [fd, st] = openNoFolder(FileOperation::OpenForReading, pathText, O_RDONLY);
    const FileId id = idOf(st);
    if (!OpenFiles::addReader(id)) {
        closeQuietly(fd);
        refuse(FileOperation::OpenForReading, pathText, FileProblem::BeingWritten);
    }
    ByteFile file(fd, id, Mode::Read, S_ISREG(st.st_mode), waitsForData(st), pathText);
    file.lockAgainstOurOtherProcesses(FileOperation::OpenForReading);
    file.m_sizeAtOpen = st.st_size;
    return file;
}

ByteFile ByteFile::createForWriting(const QString& pathText, const QString& sourcePathText)
{
    // Before anything is created or emptied; a source the system cannot look at might be this
    // very file, and fails the step.
    if (!sourcePathText.isEmpty() &&
        findSameFile({{.pathText = pathText, .use = PlannedUse::WriteInPlace},
                      {.pathText = sourcePathText, .use = PlannedUse::Read}}))
        refuse(FileOperation::Create, pathText, FileProblem::SameAsSource);
    struct stat before;
    const QByteArray name = nativeName(pathText);
    const bool existed = checkName(name) == 0 && ::stat(name.constData(), &before) == 0;
    // No O_TRUNC: the file is emptied only once it is known to be no file being read.
    const auto [fd, st] = openNoFolder(FileOperation::Create, pathText, O_WRONLY | O_CREAT, 0666);
    const FileId id = idOf(st);

    if (!OpenFiles::addWriter(id)) {
        closeQuietly(fd);
        refuse(FileOperation::Create, pathText, FileProblem::InUse);
    }
    ByteFile file(fd, id, Mode::Write, S_ISREG(st.st_mode), waitsForData(st), pathText);
    // Another process of ours may be reading it: the lock comes before the file is emptied.
    file.lockAgainstOurOtherProcesses(FileOperation::Create);
    // Devices and pipes cannot be emptied, and need not be. A new, empty file is left alone:
    // truncating it would make ext4 flush the whole output when it is closed.
    if (S_ISREG(st.st_mode) && st.st_size > 0 &&
        retryInterrupted([fd = fd] { return ::ftruncate(fd, 0); }) != 0)
        fail(FileOperation::Create, pathText, errno);
    file.m_newName = S_ISREG(st.st_mode) && (!existed || idOf(before) != id);
    return file;
}

ByteFile ByteFile::createTemporaryBeside(const QString& pathText, QString* temporaryPathText)
{
    const qsizetype slash = pathText.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : pathText.left(slash + 1);
    const QString shownFolder = slash < 0 ? QStringLiteral(".") : pathText.left(qMax(slash, 1));
    QByteArray name = nativeName(folder + QStringLiteral(".vexlock-XXXXXX"));
    if (const int error = checkName(name))
        fail(FileOperation::Create, shownFolder, error);
    const int fd = retryInterrupted([&name] { return ::mkostemp(name.data(), O_CLOEXEC); });
    if (fd < 0)
        fail(FileOperation::Create, shownFolder, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::unlink(name.constData());
        closeQuietly(fd);
        fail(FileOperation::Create, shownFolder, error);
    }
    const FileId id = idOf(st);
    // A new file: nobody else can hold it.
    OpenFiles::addWriter(id);
    *temporaryPathText = QFile::decodeName(name);
    ByteFile file(fd, id, Mode::Write, true, false, *temporaryPathText);
    try {
        file.lockAgainstOurOtherProcesses(FileOperation::Create);
    } catch (const FileError& e) {
        ::unlink(name.constData());
        throw FileError(FileOperation::Create, e.problem(), shownFolder, e.error());
    }
    return file;
}

ByteFile ByteFile::fromDescriptor(int fd, Mode mode, const QString& name, bool held)
{
    const FileOperation operation =
        mode == Mode::Read ? FileOperation::OpenForReading : FileOperation::OpenForWriting;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0)
        fail(operation, name, errno);
    struct stat st;
    if (::fstat(copy, &st) != 0) {
        const int error = errno;
        closeQuietly(copy);
        fail(operation, name, error);
    }
    // No file has the id of an unheld one, so closing it unregisters nothing.
    const FileId id = held ? idOf(st) : FileId{};
    if (held && !(mode == Mode::Read ? OpenFiles::addReader(id) : OpenFiles::addWriter(id))) {
        closeQuietly(copy);
        refuse(operation, name, FileProblem::InUse);
    }
    ByteFile file(copy, id, mode, S_ISREG(st.st_mode), waitsForData(st), name);
    if (held)
        file.lockAgainstOurOtherProcesses(operation);
    // A standard input that is a regular file may stand anywhere in it.
    file.m_sizeAtOpen = st.st_size;
    return file;
}

ByteFile ByteFile::standardInput(const QString& name)
{
    return fromDescriptor(STDIN_FILENO, Mode::Read, name);
}

ByteFile ByteFile::standardOutput(const QString& name)
{
    return fromDescriptor(STDOUT_FILENO, Mode::Write, name);
}

ByteFile ByteFile::standardOutputUnheld(const QString& name)
{
    return fromDescriptor(STDOUT_FILENO, Mode::Write, name, false);
}

ByteFile ByteFile::forWriting(int fd, const QString& name)
{
    return fromDescriptor(fd, Mode::Write, name);
}

ByteFile::ByteFile(MemoryDevice& device, Mode mode)
    : m_id{MemoryDeviceNumber, quint64(reinterpret_cast<quintptr>(&device))}, m_mode(mode),
      m_regular(true), m_memory(&device)
{
}

ByteFile ByteFile::openForReading(MemoryDevice& device)
{
    if (!device.addReader())
        refuse(FileOperation::OpenForReading, {}, FileProblem::BeingWritten);
    return ByteFile(device, Mode::Read);
}

ByteFile ByteFile::createForWriting(MemoryDevice& device)
{
    if (!device.addWriter())
        refuse(FileOperation::Create, {}, FileProblem::InUse);
    return ByteFile(device, Mode::Write);
}

qint64 ByteFile::totalBytesRead()
{
    return s_bytesRead.load(std::memory_order_relaxed);
}

ByteFile::ByteFile(ByteFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_id(other.m_id), m_mode(other.m_mode),
      m_regular(other.m_regular), m_waits(other.m_waits), m_newName(other.m_newName),
      m_locked(std::exchange(other.m_locked, false)), m_sizeAtOpen(other.m_sizeAtOpen),
      m_memory(std::exchange(other.m_memory, nullptr)), m_position(other.m_position),
      m_name(std::move(other.m_name))
{
}

ByteFile& ByteFile::operator=(ByteFile&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
        m_id = other.m_id;
        m_mode = other.m_mode;
        m_regular = other.m_regular;
        m_waits = other.m_waits;
        m_newName = other.m_newName;
        m_locked = std::exchange(other.m_locked, false);
        m_sizeAtOpen = other.m_sizeAtOpen;
        m_memory = std::exchange(other.m_memory, nullptr);
        m_position = other.m_position;
        m_name = std::move(other.m_name);
    }
    return *this;
}

ByteFile::~ByteFile()
{
    release();
}

void ByteFile::lockAgainstOurOtherProcesses(FileOperation operation)
{
    if (m_regular)
        m_locked = lockForUse(m_fd, m_mode == Mode::Read ? LockUse::Read : LockUse::Write,
                              operation, m_name);
}

void ByteFile::refuseIfCutShort(qint64 position) const
{
    // A file that grows is read to the end it shows; one that another program cut (truncate, a
    // shell's "> file") ends before the size it had, and what was read of it is no whole file.
    if (m_mode == Mode::Read && m_regular && position >= 0 && position < m_sizeAtOpen &&
        !sizeIsNoLength(m_fd))
        refuse(FileOperation::Read, m_name, FileProblem::CutShort);
}

void ByteFile::checkMode(Mode mode, FileOperation operation) const
{
    if (m_mode != mode)
        fail(operation, m_name, EBADF);
}

void ByteFile::waitFor(short events, EventPump* pump)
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

qsizetype ByteFile::read(char* data, qsizetype maxSize, EventPump* pump)
{
    if (!isOpen())
        refuse(FileOperation::Read, m_name, FileProblem::Closed);
    if (maxSize <= 0)
        return 0;
    if (m_memory) {
        const qsizetype n = readAt(m_position, data, maxSize);
        m_position += n;
        return n;
    }
    for (;;) {
        // A pipe reads as ended only once a writer has come and gone, which poll() reports.
        if (m_waits)
            waitFor(POLLIN, pump);
        const ssize_t n = ::read(m_fd, data, size_t(maxSize));
        if (n == 0 && m_regular)
            refuseIfCutShort(::lseek(m_fd, 0, SEEK_CUR));
        if (n >= 0) {
            s_bytesRead.fetch_add(n, std::memory_order_relaxed);
            return qsizetype(n);
        }
        if (errno == EINTR) {
            throwIfAborted();
            continue;
        }
        if (m_waits && errno == EAGAIN)
            continue;
        fail(FileOperation::Read, m_name, errno);
    }
}

void ByteFile::readExactly(char* data, qsizetype size, EventPump* pump)
{
    while (size > 0) {
        const qsizetype n = read(data, size, pump);
        if (n == 0)
            refuse(FileOperation::Read, m_name, FileProblem::EndedEarly);
        data += n;
        size -= n;
    }
}

qsizetype ByteFile::readAt(qint64 offset, char* data, qsizetype maxSize)
{
    if (!isOpen())
        refuse(FileOperation::Read, m_name, FileProblem::Closed);
    if (maxSize <= 0)
        return 0;
    if (m_memory) {
        checkMode(Mode::Read, FileOperation::Read);
        if (offset < 0)
            fail(FileOperation::Read, m_name, EINVAL);
        const qsizetype n = m_memory->readAt(offset, data, maxSize);
        s_bytesRead.fetch_add(n, std::memory_order_relaxed);
        return n;
    }
    const ssize_t n =
        retryInterrupted([&] { return ::pread(m_fd, data, size_t(maxSize), off_t(offset)); });
    if (n < 0)
        fail(FileOperation::Read, m_name, errno);
    if (n == 0)
        refuseIfCutShort(offset);
    return qsizetype(n);
}

void ByteFile::write(const char* data, qsizetype size, EventPump* pump)
{
    if (!isOpen())
        refuse(FileOperation::Write, m_name, FileProblem::Closed);
    if (m_memory) {
        checkMode(Mode::Write, FileOperation::Write);
        if (size > 0) {
            m_memory->writeAt(m_position, data, size);
            m_position += size;
        }
        return;
    }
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

void ByteFile::truncate(qint64 size)
{
    if (!isOpen())
        refuse(FileOperation::Write, m_name, FileProblem::Closed);
    if (m_memory) {
        checkMode(Mode::Write, FileOperation::Write);
        if (size < 0)
            fail(FileOperation::Write, m_name, EINVAL);
        m_memory->resize(size);
        m_position = size;
        return;
    }
    // Without the seek the next write would leave a hole where the cut bytes were.
    if (retryInterrupted([&] { return ::ftruncate(m_fd, off_t(size)); }) != 0 ||
        ::lseek(m_fd, off_t(size), SEEK_SET) < 0)
        fail(FileOperation::Write, m_name, errno);
}

void ByteFile::sync()
{
    if (m_memory || m_fd < 0 || !m_regular)
        return;
    if (retryInterrupted([this] { return ::fsync(m_fd); }) != 0)
        fail(FileOperation::Write, m_name, errno);
    if (!m_newName)
        return;
    // The folder the new name went into: through a link, the one it leads to.
    const QString canonical = QFileInfo(m_name).canonicalFilePath();
    if (const int error = syncFolderOf(nativeName(canonical.isEmpty() ? m_name : canonical)))
        fail(FileOperation::Write, m_name, error);
}

void ByteFile::setPermissions(uint mode)
{
    if (m_memory || m_fd < 0)
        return;
    if (::fchmod(m_fd, mode_t(mode)) != 0)
        fail(FileOperation::Write, m_name, errno);
}

void ByteFile::setOwner(uint owner, uint group)
{
    if (m_memory || m_fd < 0)
        return;
    if (::fchown(m_fd, uid_t(owner), gid_t(group)) != 0 && errno != EPERM)
        fail(FileOperation::Write, m_name, errno);
}

void ByteFile::close()
{
    if (MemoryDevice* device = std::exchange(m_memory, nullptr)) {
        m_mode == Mode::Read ? device->removeReader() : device->removeWriter();
        return;
    }
    if (m_fd < 0)
        return;
    const int fd = std::exchange(m_fd, -1);
    m_mode == Mode::Read ? OpenFiles::removeReader(m_id) : OpenFiles::removeWriter(m_id);
    // A descriptor shared with another process (a standard stream) would keep the lock.
    if (std::exchange(m_locked, false))
        unlock(fd);
    // The file is released either way; EINTR means it was closed all the same.
    if (::close(fd) != 0 && errno != EINTR)
        fail(FileOperation::Close, m_name, errno);
}

void ByteFile::release() noexcept
{
    try {
        close();
    } catch (...) {
    }
}

} // namespace Vexlock
