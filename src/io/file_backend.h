#pragma once

#include <QtGlobal>

#include <cstddef>
#include <new>
#include <utility>

namespace Vexlock {

class EventPump;

// One byte: SystemFile fills its room to the last.
enum class AccessMode : quint8
{
    Read,
    Write
};

// What an open ByteFile reads and writes through: a file the system holds (SystemFile, for
// every path text and descriptor) or bytes in memory (MemoryFile, over a MemoryDevice). ByteFile
// keeps what both share: the name, the identity, whether the file is regular, and the refusal
// once it is closed; each method here is that of ByteFile of the same name, on an open file.
class FileBackend
{
public:
    // A ByteFile holds its backend in place, in room of this size: an archive's steps open a
    // file for every member, and none of them costs an allocation.
    static constexpr std::size_t Room = 64;

    virtual ~FileBackend() = default;

    // maxSize is above 0.
    virtual qsizetype read(char* data, qsizetype maxSize, EventPump* pump) = 0;
    virtual qsizetype readAt(qint64 offset, char* data, qsizetype maxSize) = 0;
    virtual void write(const char* data, qsizetype size, EventPump* pump) = 0;
    virtual void truncate(qint64 size) = 0;
    // Called for a regular file alone.
    virtual void sync() = 0;
    virtual void setPermissions(uint mode) = 0;
    virtual void setOwner(uint owner, uint group) = 0;
    // Releases the file and the hold the registry's rules gave it; called once, last.
    virtual void close() = 0;

    // Moves the backend into room (Room bytes, aligned for any object), for the ByteFile it
    // moves to; this one is then destroyed without being closed.
    virtual FileBackend* moveInto(void* room) noexcept = 0;
};

// A backend that moves as its members do.
template <typename Backend> class MovableFileBackend : public FileBackend
{
public:
    FileBackend* moveInto(void* room) noexcept override
    {
        return ::new (room) Backend(std::move(static_cast<Backend&>(*this)));
    }
};

} // namespace Vexlock
