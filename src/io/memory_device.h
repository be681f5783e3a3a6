#pragma once

#include "io/file_backend.h"
#include "io/file_error.h"

#include <QByteArray>
#include <QByteArrayView>

#include <utility>

namespace Vexlock {

// Bytes held in memory that ByteFile reads and writes as a regular file, without a system call:
// the fuzz targets and tests run the archive reader and writer on thousands of small files a
// second this way. It follows the registry's rules on its own: while it is open for writing
// nobody else may open it, and while it is open for reading it cannot be written. It must
// outlive the ByteFiles opened on it.
class MemoryDevice
{
public:
    MemoryDevice() = default;
    explicit MemoryDevice(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    MemoryDevice(const MemoryDevice&) = delete;
    MemoryDevice& operator=(const MemoryDevice&) = delete;

    const QByteArray& bytes() const { return m_bytes; }
    // Replaces the bytes; fails (FileError) while the device is open, as cutting a file being
    // read would change what its reader sees.
    void setBytes(QByteArrayView bytes);
    bool isOpen() const { return m_readers > 0 || m_writers > 0; }

private:
    friend class MemoryFile;

    // Opening (false when the rules refuse it; a writer empties the device), closing, and the
    // bytes at an offset.
    bool addReader();
    bool addWriter();
    void removeReader() { --m_readers; }
    void removeWriter() { --m_writers; }
    qsizetype readAt(qint64 offset, char* data, qsizetype maxSize) const;
    void writeAt(qint64 offset, const char* data, qsizetype size);
    // As ftruncate() does, a longer size adds zero bytes.
    void resize(qint64 size);

    QByteArray m_bytes;
    int m_readers = 0;
    int m_writers = 0;
};

// A ByteFile's hold on a memory device, with a position of its own. Reading a file opened for
// writing, or the other way round, and negative offsets and sizes fail as the system fails them.
class MemoryFile final : public MovableFileBackend<MemoryFile>
{
public:
    // Holds the device for mode; fails (FileError) when the device's rules refuse it.
    MemoryFile(MemoryDevice& device, AccessMode mode);

    qsizetype read(char* data, qsizetype maxSize, EventPump* pump) override;
    qsizetype readAt(qint64 offset, char* data, qsizetype maxSize) override;
    void write(const char* data, qsizetype size, EventPump* pump) override;
    void truncate(qint64 size) override;
    // Memory has no disk, no permission bits and no owner.
    void sync() override {}
    void setPermissions(uint) override {}
    void setOwner(uint, uint) override {}
    void close() override;

private:
    // Fails (EBADF) unless the file was opened for mode.
    void checkMode(AccessMode mode, FileOperation operation) const;

    MemoryDevice& m_device;
    AccessMode m_mode;
    qint64 m_position = 0;
};

} // namespace Vexlock
