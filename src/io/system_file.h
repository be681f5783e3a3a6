#pragma once

#include "io/file_backend.h"
#include "io/open_file_registry.h"

#include <QString>

#include <utility>

namespace Vexlock {

// A file the system holds open by a descriptor, which it closes. A named pipe or a character
// device (waits) is opened without blocking and polled before every read or write, with the
// pump given, so that it never keeps the windows or a stopped step waiting. Interrupted calls
// go again (retryInterrupted), those of a read or write once a stop has been looked for.
class SystemFile final : public MovableFileBackend<SystemFile>
{
public:
    // newName: the file is a new name in its folder, which sync() puts on the disk too.
    SystemFile(int fd, FileId id, AccessMode mode, bool waits, QString name, bool newName = false)
        : m_fd(fd), m_mode(mode), m_waits(waits), m_newName(newName), m_id(id),
          m_name(std::move(name))
    {
    }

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

    int m_fd;
    AccessMode m_mode;
    bool m_waits;
    bool m_newName;
    FileId m_id;
    // What errors name: the path text, or the name given for a standard stream.
    QString m_name;
};

} // namespace Vexlock
