#pragma once

#include <QtGlobal>

namespace Vexlock {

class EventPump;

enum class AccessMode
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
};

} // namespace Vexlock
