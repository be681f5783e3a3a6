#include "io/byte_file.h"

#include "io/same_file.h"
#include "io/system_calls.h"
#include "io/system_file.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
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

// What a read of a regular file must not end before; no such size for any other file.
qint64 sizeAtOpen(const struct stat& st)
{
    return S_ISREG(st.st_mode) ? qint64(st.st_size) : -1;
}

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
    ByteFile file(id, S_ISREG(st.st_mode), pathText);
    SystemFile& backend = file.emplace<SystemFile>(fd, id, AccessMode::Read, waitsForData(st),
                                                   pathText, false, sizeAtOpen(st));
    if (file.m_regular)
        backend.lockAgainstOurOtherProcesses(FileOperation::OpenForReading);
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
    // Only a new name of a regular file asks its folder to be synced with it.
    const bool newName = S_ISREG(st.st_mode) && (!existed || idOf(before) != id);
    ByteFile file(id, S_ISREG(st.st_mode), pathText);
    SystemFile& backend =
        file.emplace<SystemFile>(fd, id, AccessMode::Write, waitsForData(st), pathText, newName);
    // Another process of ours may be reading it: the lock comes before the file is emptied.
    if (file.m_regular)
        backend.lockAgainstOurOtherProcesses(FileOperation::Create);
    // Devices and pipes cannot be emptied, and need not be. A new, empty file is left alone:
    // truncating it would make ext4 flush the whole output when it is closed.
    if (S_ISREG(st.st_mode) && st.st_size > 0 &&
        retryInterrupted([fd = fd] { return ::ftruncate(fd, 0); }) != 0)
        fail(FileOperation::Create, pathText, errno);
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
    ByteFile file(id, true, *temporaryPathText);
    SystemFile& backend =
        file.emplace<SystemFile>(fd, id, AccessMode::Write, waitsForData(st), *temporaryPathText);
    try {
        backend.lockAgainstOurOtherProcesses(FileOperation::Create);
    } catch (const FileError& e) {
        ::unlink(name.constData());
        throw FileError(FileOperation::Create, e.problem(), shownFolder, e.error());
    }
    return file;
}

ByteFile ByteFile::fromDescriptor(int fd, AccessMode mode, const QString& name, bool held)
{
    const FileOperation operation =
        mode == AccessMode::Read ? FileOperation::OpenForReading : FileOperation::OpenForWriting;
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
    if (held && !(mode == AccessMode::Read ? OpenFiles::addReader(id) : OpenFiles::addWriter(id))) {
        closeQuietly(copy);
        refuse(operation, name, FileProblem::InUse);
    }
    ByteFile file(id, S_ISREG(st.st_mode), name);
    // A standard input that is a regular file may stand anywhere in it.
    SystemFile& backend =
        file.emplace<SystemFile>(copy, id, mode, waitsForData(st), name, false,
                                 mode == AccessMode::Read ? sizeAtOpen(st) : qint64(-1));
    if (held && file.m_regular)
        backend.lockAgainstOurOtherProcesses(operation);
    return file;
}

ByteFile ByteFile::standardInput(const QString& name)
{
    return fromDescriptor(STDIN_FILENO, AccessMode::Read, name);
}

ByteFile ByteFile::standardOutput(const QString& name)
{
    return fromDescriptor(STDOUT_FILENO, AccessMode::Write, name);
}

ByteFile ByteFile::standardOutputUnheld(const QString& name)
{
    return fromDescriptor(STDOUT_FILENO, AccessMode::Write, name, false);
}

ByteFile ByteFile::forWriting(int fd, const QString& name)
{
    return fromDescriptor(fd, AccessMode::Write, name);
}

qint64 ByteFile::totalBytesRead()
{
    return s_bytesRead.load(std::memory_order_relaxed);
}

ByteFile::ByteFile(FileId id, bool regular, QString name)
    : m_id(id), m_regular(regular), m_name(std::move(name))
{
}

ByteFile::ByteFile(ByteFile&& other) noexcept
    : m_id(other.m_id), m_regular(other.m_regular), m_name(std::move(other.m_name))
{
    takeBackend(other);
}

ByteFile& ByteFile::operator=(ByteFile&& other) noexcept
{
    if (this != &other) {
        release();
        m_id = other.m_id;
        m_regular = other.m_regular;
        m_name = std::move(other.m_name);
        takeBackend(other);
    }
    return *this;
}

void ByteFile::takeBackend(ByteFile& other) noexcept
{
    if (FileBackend* backend = std::exchange(other.m_backend, nullptr)) {
        m_backend = backend->moveInto(m_room);
        backend->~FileBackend();
    }
}

ByteFile::~ByteFile()
{
    release();
}

qsizetype ByteFile::read(char* data, qsizetype maxSize, EventPump* pump)
{
    if (!m_backend)
        refuse(FileOperation::Read, m_name, FileProblem::Closed);
    if (maxSize <= 0)
        return 0;
    const qsizetype n = m_backend->read(data, maxSize, pump);
    s_bytesRead.fetch_add(n, std::memory_order_relaxed);
    return n;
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
    if (!m_backend)
        refuse(FileOperation::Read, m_name, FileProblem::Closed);
    if (maxSize <= 0)
        return 0;
    const qsizetype n = m_backend->readAt(offset, data, maxSize);
    s_bytesRead.fetch_add(n, std::memory_order_relaxed);
    return n;
}

void ByteFile::write(const char* data, qsizetype size, EventPump* pump)
{
    if (!m_backend)
        refuse(FileOperation::Write, m_name, FileProblem::Closed);
    m_backend->write(data, size, pump);
}

void ByteFile::truncate(qint64 size)
{
    if (!m_backend)
        refuse(FileOperation::Write, m_name, FileProblem::Closed);
    m_backend->truncate(size);
}

void ByteFile::sync()
{
    if (m_backend && m_regular)
        m_backend->sync();
}

void ByteFile::setPermissions(uint mode)
{
    if (m_backend)
        m_backend->setPermissions(mode);
}

void ByteFile::setOwner(uint owner, uint group)
{
    if (m_backend)
        m_backend->setOwner(owner, group);
}

void ByteFile::close()
{
    FileBackend* const backend = std::exchange(m_backend, nullptr);
    if (!backend)
        return;
    // Closed from here on, whether or not the system reports an error.
    const auto destroy = qScopeGuard([backend] { backend->~FileBackend(); });
    backend->close();
}

void ByteFile::release() noexcept
{
    try {
        close();
    } catch (...) {
    }
}

} // namespace Vexlock
