#pragma once

#include "io/file_backend.h"
#include "io/file_error.h"
#include "io/open_file_registry.h"

#include <QString>

#include <utility>

namespace Vexlock {

// A file the system holds open by a descriptor, which it closes. A named pipe or a character
// device (waits) is opened without blocking and polled before every read or write, with the
// pump given, so that it never keeps the windows or a stopped step waiting. Interrupted calls
// go again (retryInterrupted), those of a read or write once a stop has been looked for.
//
// A regular file may hold the lock that keeps the registry's rule between the program's
// processes (file_lock.h), let go of at close. One opened for reading knows its size at open: a
// read that ends before it fails (CutShort), since another program cut the file meanwhile.
class SystemFile final : public MovableFileBackend<SystemFile>
{
public:
    // newName: the file is a new name in its folder, which sync() puts on the disk too.
    // sizeAtOpen: a regular file's size when it was opened for reading, which no read may end
    // before; -1 for any other file.
    SystemFile(int fd, FileId id, AccessMode mode, bool waits, QString name, bool newName = false,
               qint64 sizeAtOpen = -1)
        : m_fd(fd), m_mode(mode), m_waits(waits), m_newName(newName), m_id(id),
          m_sizeAtOpen(sizeAtOpen), m_name(std::move(name))
    {
    }
    SystemFile(SystemFile&& other) noexcept
        : m_fd(other.m_fd), m_mode(other.m_mode), m_waits(other.m_waits),
          m_newName(other.m_newName), m_locked(std::exchange(other.m_locked, false)),
          m_id(other.m_id), m_sizeAtOpen(other.m_sizeAtOpen), m_name(std::move(other.m_name))
    {
    }

    // Takes the lock of a regular file for its mode (see file_lock.h); throws FileError for
    // operation, and the file then closes with its owner.
    void lockAgainstOurOtherProcesses(FileOperation operation);

    qsizetype read(char* data, qsizetype maxSize, EventPump* pump) override;
    qsizetype readAt(qint64 offset, char* data, qsizetype maxSize) override;
    void write(const char* data, qsizetype size, EventPump* pump) override;
    void truncate(qint64 size) override;
    void sync() override;
    void setPermissions(uint mode) override;
    void setOwner(uint owner, uint group) override;
    void close() override;

private:
    // Returns once the file can be read or written (or has hung up or failed).
    void waitFor(short events, EventPump* pump);
    // Throws FileError (CutShort) when a read that found the end at position came before the
    // size the file had when it was opened.
    void refuseIfCutShort(qint64 position) const;

    int m_fd;
    AccessMode m_mode;
    bool m_waits;
    bool m_newName;
    // Holds the lock of file_lock.h.
    bool m_locked = false;
    FileId m_id;
    qint64 m_sizeAtOpen;
    // What errors name: the path text, or the name given for a standard stream.
    QString m_name;
};

} // namespace Vexlock
