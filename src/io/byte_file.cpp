#include "io/byte_file.h"

#include "io/event_pump.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vexlock {

namespace {

// How often each file is open in this process, by mode.
struct OpenCounts
{
    int readers = 0;
    int writers = 0;
};

std::mutex s_registryMutex;
std::map<FileId, OpenCounts> s_registry;
std::atomic<qint64> s_bytesRead = 0;

constexpr qsizetype MaxNameComponent = 255;

FileId idOf(const struct stat& st)
{
    return FileId{quint64(st.st_dev), quint64(st.st_ino)};
}

// The path text as a message can carry it (a NUL would end the message early).
QString shown(QString pathText)
{
    return pathText.replace(QChar(0), QStringLiteral("\\0"));
}

[[noreturn]] void refuse(const QString& what, const QString& pathText, const QString& why)
{
    throw FileError(QStringLiteral("%1 «%2»: %3").arg(what, shown(pathText), why).toStdString());
}

[[noreturn]] void fail(const QString& what, const QString& pathText, int error)
{
    refuse(what, pathText, qt_error_string(error));
}

[[noreturn]] void failed(const char* what, int error)
{
    throw FileError(QStringLiteral("%1: %2")
                        .arg(QString::fromUtf8(what), qt_error_string(error))
                        .toStdString());
}

void closeQuietly(int fd)
{
    // Linux releases the descriptor even when close() reports EINTR: never retry.
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

// The system would cut a name at its first NUL, and a component longer than a file system
// allows must fail rather than be looked up under another name.
int checkName(const QByteArray& name)
{
    if (name.isEmpty())
        return ENOENT;
    if (name.contains('\0'))
        return EINVAL;
    for (const QByteArray& component : name.split('/'))
        if (component.size() > MaxNameComponent)
            return ENAMETOOLONG;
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
    int fd;
    do {
        fd = ::open(name.constData(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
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

} // namespace

QByteArray ByteFile::nativeName(const QString& pathText)
{
    return QFile::encodeName(pathText);
}

namespace {

// Opens the file a path text names, without blocking on a pipe, and refuses a folder.
std::pair<int, struct stat> openNoFolder(const QString& what, const QString& pathText, int flags,
                                         mode_t mode = 0)
{
    const QByteArray name = ByteFile::nativeName(pathText);
    if (const int error = checkName(name))
        fail(what, pathText, error);
    const int fd = openRetrying(name, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
    if (fd < 0)
        fail(what, pathText, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || (!waitsForData(st) && !makeBlocking(fd))) {
        const int error = errno;
        closeQuietly(fd);
        fail(what, pathText, error);
    }
    if (S_ISDIR(st.st_mode)) {
        closeQuietly(fd);
        fail(what, pathText, EISDIR);
    }
    return {fd, st};
}
} // namespace

ByteFile ByteFile::openForReading(const QString& pathText)
{
    static const QString what = QStringLiteral("Не удалось открыть для чтения");
    const auto [fd, st] = openNoFolder(what, pathText, O_RDONLY);
    const FileId id = idOf(st);
    {
        std::lock_guard lock(s_registryMutex);
        OpenCounts& counts = s_registry[id];
        if (counts.writers == 0) {
            ++counts.readers;
            return ByteFile(fd, id, Mode::Read, S_ISREG(st.st_mode), waitsForData(st));
        }
    }
    closeQuietly(fd);
    refuse(what, pathText, QStringLiteral("файл сейчас записывается"));
}

ByteFile ByteFile::createForWriting(const QString& pathText, const QString& sourcePathText)
{
    static const QString what = QStringLiteral("Не удалось создать");
    // No O_TRUNC: the file is emptied only once it is known to be no file being read.
    const auto [fd, st] = openNoFolder(what, pathText, O_WRONLY | O_CREAT, 0666);
    const FileId id = idOf(st);

    if (!sourcePathText.isEmpty()) {
        const QByteArray sourceName = nativeName(sourcePathText);
        struct stat sourceSt;
        if (checkName(sourceName) == 0 && ::stat(sourceName.constData(), &sourceSt) == 0 &&
            idOf(sourceSt) == id) {
            closeQuietly(fd);
            refuse(what, pathText, QStringLiteral("это тот же файл, что и исходный"));
        }
    }

    std::unique_lock lock(s_registryMutex);
    OpenCounts& counts = s_registry[id];
    if (counts.readers > 0 || counts.writers > 0) {
        lock.unlock();
        closeQuietly(fd);
        refuse(what, pathText, QStringLiteral("файл сейчас открыт"));
    }
    // Devices and pipes cannot be emptied, and need not be. A new, empty file is left alone:
    // truncating it would make ext4 flush the whole output when it is closed.
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        int rc;
        do {
            rc = ::ftruncate(fd, 0);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            const int error = errno;
            s_registry.erase(id);
            lock.unlock();
            closeQuietly(fd);
            fail(what, pathText, error);
        }
    }
    ++counts.writers;
    return ByteFile(fd, id, Mode::Write, S_ISREG(st.st_mode), waitsForData(st));
}

ByteFile ByteFile::fromDescriptor(int fd, Mode mode, const QString& name)
{
    const QString what = mode == Mode::Read ? QStringLiteral("Не удалось открыть для чтения")
                                            : QStringLiteral("Не удалось открыть для записи");
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0)
        fail(what, name, errno);
    struct stat st;
    if (::fstat(copy, &st) != 0) {
        const int error = errno;
        closeQuietly(copy);
        fail(what, name, error);
    }
    const FileId id = idOf(st);
    {
        std::lock_guard lock(s_registryMutex);
        OpenCounts& counts = s_registry[id];
        if (counts.writers == 0 && (mode == Mode::Read || counts.readers == 0)) {
            ++(mode == Mode::Read ? counts.readers : counts.writers);
            return ByteFile(copy, id, mode, S_ISREG(st.st_mode), waitsForData(st));
        }
    }
    closeQuietly(copy);
    refuse(what, name, QStringLiteral("файл сейчас открыт"));
}

ByteFile ByteFile::standardInput(const QString& name)
{
    return fromDescriptor(STDIN_FILENO, Mode::Read, name);
}

ByteFile ByteFile::standardOutput(const QString& name)
{
    return fromDescriptor(STDOUT_FILENO, Mode::Write, name);
}

qint64 ByteFile::totalBytesRead()
{
    return s_bytesRead.load(std::memory_order_relaxed);
}

ByteFile::ByteFile(ByteFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_id(other.m_id), m_mode(other.m_mode),
      m_regular(other.m_regular), m_waits(other.m_waits),
      m_memory(std::exchange(other.m_memory, nullptr)), m_position(other.m_position)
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
        m_memory = std::exchange(other.m_memory, nullptr);
        m_position = other.m_position;
    }
    return *this;
}

ByteFile::~ByteFile()
{
    release();
}

namespace {

// No file on disk has this device number, so a memory device never shares an identity with one.
constexpr quint64 MemoryDeviceNumber = ~quint64(0);

} // namespace

ByteFile::ByteFile(MemoryDevice& device, Mode mode)
    : m_id{MemoryDeviceNumber, quint64(reinterpret_cast<quintptr>(&device))}, m_mode(mode),
      m_regular(true), m_memory(&device)
{
    ++(mode == Mode::Read ? device.m_readers : device.m_writers);
}

ByteFile ByteFile::openForReading(MemoryDevice& device)
{
    if (device.m_writers > 0)
        throw FileError("Не удалось открыть для чтения: файл в памяти сейчас записывается");
    return ByteFile(device, Mode::Read);
}

ByteFile ByteFile::createForWriting(MemoryDevice& device)
{
    if (device.isOpen())
        throw FileError("Не удалось создать: файл в памяти сейчас открыт");
    // Keeps the capacity, so a device written again and again allocates once.
    device.m_bytes.resize(0);
    return ByteFile(device, Mode::Write);
}

void MemoryDevice::setBytes(QByteArrayView bytes)
{
    if (isOpen())
        throw FileError("Файл в памяти сейчас открыт");
    m_bytes.resize(0);
    m_bytes.append(bytes);
}

qsizetype ByteFile::readMemory(qint64 offset, char* data, qsizetype maxSize) const
{
    if (m_mode != Mode::Read)
        failed("Ошибка чтения", EBADF);
    if (offset < 0)
        failed("Ошибка чтения", EINVAL);
    const QByteArray& bytes = m_memory->m_bytes;
    const qsizetype n = qsizetype(std::clamp<qint64>(bytes.size() - offset, 0, maxSize));
    if (n > 0)
        std::memcpy(data, bytes.constData() + offset, std::size_t(n));
    s_bytesRead.fetch_add(n, std::memory_order_relaxed);
    return n;
}

void ByteFile::writeMemory(const char* data, qsizetype size)
{
    if (m_mode != Mode::Write)
        failed("Ошибка записи", EBADF);
    QByteArray& bytes = m_memory->m_bytes;
    if (m_position == bytes.size()) {
        bytes.append(data, size);
    } else {
        const qint64 end = m_position + size;
        if (end > bytes.size())
            bytes.resize(end);
        std::memcpy(bytes.data() + m_position, data, std::size_t(size));
    }
    m_position += size;
}

void ByteFile::truncateMemory(qint64 size)
{
    if (m_mode != Mode::Write)
        failed("Ошибка записи", EBADF);
    if (size < 0)
        failed("Ошибка записи", EINVAL);
    QByteArray& bytes = m_memory->m_bytes;
    // As ftruncate() does, a longer file gains zero bytes.
    if (size < bytes.size())
        bytes.resize(size);
    else
        bytes.append(size - bytes.size(), '\0');
    m_position = size;
}

void ByteFile::waitFor(short events, EventPump* pump)
{
    for (;;) {
        pollfd entry{m_fd, events, 0};
        const int ready = ::poll(&entry, 1, pump ? pump->msecsUntilDue() : -1);
        // Ready, hung up or failed: the read or write that follows tells which.
        if (ready > 0)
            return;
        if (ready < 0 && errno == EINTR)
            throwIfAborted();
        else if (ready < 0)
            failed("Ошибка ожидания файла", errno);
        if (ready == 0 && pump)
            pump->pump();
    }
}

qsizetype ByteFile::read(char* data, qsizetype maxSize, EventPump* pump)
{
    if (!isOpen())
        throw FileError("Чтение из закрытого файла");
    if (maxSize <= 0)
        return 0;
    if (m_memory) {
        const qsizetype n = readMemory(m_position, data, maxSize);
        m_position += n;
        return n;
    }
    for (;;) {
        // A pipe reads as ended only once a writer has come and gone, which poll() reports.
        if (m_waits)
            waitFor(POLLIN, pump);
        const ssize_t n = ::read(m_fd, data, size_t(maxSize));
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
        failed("Ошибка чтения", errno);
    }
}

void ByteFile::readExactly(char* data, qsizetype size, EventPump* pump)
{
    while (size > 0) {
        const qsizetype n = read(data, size, pump);
        if (n == 0)
            throw FileError("Файл кончился раньше, чем ожидалось");
        data += n;
        size -= n;
    }
}

qsizetype ByteFile::readAt(qint64 offset, char* data, qsizetype maxSize)
{
    if (!isOpen())
        throw FileError("Чтение из закрытого файла");
    if (maxSize <= 0)
        return 0;
    if (m_memory)
        return readMemory(offset, data, maxSize);
    ssize_t n;
    do {
        n = ::pread(m_fd, data, size_t(maxSize), off_t(offset));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        failed("Ошибка чтения", errno);
    return qsizetype(n);
}

void ByteFile::write(const char* data, qsizetype size, EventPump* pump)
{
    if (!isOpen())
        throw FileError("Запись в закрытый файл");
    if (m_memory) {
        if (size > 0)
            writeMemory(data, size);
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
            failed("Ошибка записи", n < 0 ? errno : ENOSPC);
        data += n;
        size -= n;
    }
}

void ByteFile::truncate(qint64 size)
{
    if (!isOpen())
        throw FileError("Запись в закрытый файл");
    if (m_memory)
        return truncateMemory(size);
    int rc;
    do {
        rc = ::ftruncate(m_fd, off_t(size));
    } while (rc != 0 && errno == EINTR);
    // Without the seek the next write would leave a hole where the cut bytes were.
    if (rc != 0 || ::lseek(m_fd, off_t(size), SEEK_SET) < 0)
        failed("Ошибка записи", errno);
}

void ByteFile::close()
{
    if (MemoryDevice* device = std::exchange(m_memory, nullptr)) {
        --(m_mode == Mode::Read ? device->m_readers : device->m_writers);
        return;
    }
    if (m_fd < 0)
        return;
    const int fd = std::exchange(m_fd, -1);
    {
        std::lock_guard lock(s_registryMutex);
        auto it = s_registry.find(m_id);
        if (it != s_registry.end()) {
            (m_mode == Mode::Read ? it->second.readers : it->second.writers)--;
            if (it->second.readers == 0 && it->second.writers == 0)
                s_registry.erase(it);
        }
    }
    // The file is released either way; EINTR means it was closed all the same.
    if (::close(fd) != 0 && errno != EINTR)
        failed("Ошибка закрытия файла", errno);
}

void ByteFile::release() noexcept
{
    try {
        close();
    } catch (...) {
    }
}

void ignoreWriteSignals()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace Vexlock
