/*
 * Keeps a file's bytes in a QByteArray that ByteFile opens through MemoryFile. openForReading()
 * and createForWriting() give the ByteFile an identity built from the device's address and emplace
 * a MemoryFile, whose constructor counts a reader or the writer on the device or throws; close()
 * takes that count back. Each MemoryFile has its own position over the device's offset-based
 * readAt() and writeAt().
 */
#include "io/memory_device.h"

#include "io/byte_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Vexlock {

namespace {

// No file on disk has this device number, so a memory device never shares an identity with one.
constexpr quint64 MemoryDeviceNumber = ~quint64(0);

FileId idOf(const MemoryDevice& device)
{
    // The address fills the inode field, so two devices that exist at the same time never share a
    // FileId.
    return FileId{MemoryDeviceNumber, quint64(reinterpret_cast<quintptr>(&device))};
}

} // namespace

void MemoryDevice::setBytes(QByteArrayView bytes)
{
    if (isOpen())
        throw FileError(FileOperation::Create, FileProblem::InUse);
    m_bytes.resize(0);
    m_bytes.append(bytes);
}

bool MemoryDevice::addReader()
{
    if (m_writers > 0)
        return false;
    ++m_readers;
    return true;
}

bool MemoryDevice::addWriter()
{
    if (isOpen())
        return false;
    // Keeps the capacity, so a device written again and again allocates once.
    m_bytes.resize(0);
    ++m_writers;
    return true;
}

qsizetype MemoryDevice::readAt(qint64 offset, char* data, qsizetype maxSize) const
{
    // The count is what lies between offset and the end, at most maxSize and never below zero:
    // with 10 bytes, offset 4 and maxSize 100 give 6, while offset 12 gives 0 and copies nothing.
    const qsizetype n = qsizetype(std::clamp<qint64>(m_bytes.size() - offset, 0, maxSize));
    if (n > 0)
        std::memcpy(data, m_bytes.constData() + offset, std::size_t(n));
    return n;
}

void MemoryDevice::writeAt(qint64 offset, const char* data, qsizetype size)
{
    // Sequential writes land at the end and append; an offset inside the bytes overwrites them and
    // grows the array when the write runs past the end.
    if (offset == m_bytes.size()) {
        m_bytes.append(data, size);
        return;
    }
    const qint64 end = offset + size;
    if (end > m_bytes.size())
        m_bytes.resize(end);
    std::memcpy(m_bytes.data() + offset, data, std::size_t(size));
}

void MemoryDevice::resize(qint64 size)
{
    // From 5 bytes, size 3 drops the last two and size 8 appends three zero bytes.
    if (size < m_bytes.size())
        m_bytes.resize(size);
    else
        m_bytes.append(size - m_bytes.size(), '\0');
}

ByteFile ByteFile::openForReading(MemoryDevice& device)
{
    ByteFile file(idOf(device), true, {});
    file.emplace<MemoryFile>(device, AccessMode::Read);
    return file;
}

ByteFile ByteFile::createForWriting(MemoryDevice& device)
{
    ByteFile file(idOf(device), true, {});
    file.emplace<MemoryFile>(device, AccessMode::Write);
    return file;
}

MemoryFile::MemoryFile(MemoryDevice& device, AccessMode mode) : m_device(device), m_mode(mode)
{
    if (mode == AccessMode::Read && !device.addReader())
        throw FileError(FileOperation::OpenForReading, FileProblem::BeingWritten);
    if (mode == AccessMode::Write && !device.addWriter())
        throw FileError(FileOperation::Create, FileProblem::InUse);
}

void MemoryFile::checkMode(AccessMode mode, FileOperation operation) const
{
    if (m_mode != mode)
        throw FileError::system(operation, {}, EBADF);
}

qsizetype MemoryFile::read(char* data, qsizetype maxSize, EventPump*)
{
    // readAt() leaves the position alone, so read() moves it by what came back; at the end that is
    // 0.
    const qsizetype n = readAt(m_position, data, maxSize);
    m_position += n;
    return n;
}

qsizetype MemoryFile::readAt(qint64 offset, char* data, qsizetype maxSize)
{
    checkMode(AccessMode::Read, FileOperation::Read);
    if (offset < 0)
        throw FileError::system(FileOperation::Read, {}, EINVAL);
    return m_device.readAt(offset, data, maxSize);
}

void MemoryFile::write(const char* data, qsizetype size, EventPump*)
{
    checkMode(AccessMode::Write, FileOperation::Write);
    if (size > 0) {
        m_device.writeAt(m_position, data, size);
        m_position += size;
    }
}

void MemoryFile::truncate(qint64 size)
{
    // As for ftruncate(), a file not open for writing cannot be cut.
    if (m_mode != AccessMode::Write || size < 0)
        throw FileError::system(FileOperation::Write, {}, EINVAL);
    m_device.resize(size);
    // The position moves to the new size, so the next write appends there.
    m_position = size;
}

void MemoryFile::close()
{
    m_mode == AccessMode::Read ? m_device.removeReader() : m_device.removeWriter();
}

} // namespace Vexlock
