#pragma once

#include "io/file_backend.h"
#include "io/file_error.h"
#include "io/open_file_registry.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <new>
#include <utility>

namespace Vexlock {

class EventPump;
class MemoryDevice;

// A file opened by a path field's text, read or written in blocks from its first byte.
//
// The program keeps a registry of the files it holds open: a file held for writing can be
// opened by nobody else, and a file held for reading cannot be opened for writing. So a
// step never empties a file that is being read and never reads one that is being written,
// whatever path text names it (relative, "./x", "a/../x", a symbolic or a hard link). Between
// the program's processes (other windows, vexlock-cli) a regular file's lock keeps the same rule
// (see file_lock.h), taken before a file is emptied. A regular file read to an end that comes
// before the size it had when it was opened (another program cut it meanwhile) fails the read.
//
// A named pipe or a character device may keep a reader or a writer waiting for any time: such
// a file is waited on with the pump given to read() or write(), so the windows stay responsive
// and an aborted step ends. A pipe that no writer has opened yet is waited for, not read as
// empty.
//
// What is read and written goes through a backend: the system's file for a path text or a
// descriptor (SystemFile), or bytes in memory (MemoryFile).
class ByteFile
{
public:
    ByteFile() = default;
    ByteFile(ByteFile&& other) noexcept;
    ByteFile& operator=(ByteFile&& other) noexcept;
    ByteFile(const ByteFile&) = delete;
    ByteFile& operator=(const ByteFile&) = delete;
    ~ByteFile(); // closes quietly; call close() to learn of errors

    // Opens the file for reading only. Fails for a folder, or a file held open for writing, here
    // or by another process of the program.
    static ByteFile openForReading(const QString& pathText);
    // Creates the file, or empties it, for writing. Fails, leaving the file as it was, when
    // the program (this process or another) holds it open, or when it is the file named by
    // sourcePathText (a file the step is about to read), or might be, as findSameFile() tells:
    // checked before anything is created or emptied.
    static ByteFile createForWriting(const QString& pathText, const QString& sourcePathText = {});
    // Both take the process's own descriptor for /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N
    // and /proc/self/fd/N where the system will not open the name anew (a socket, a file another
    // user opened for the process).

    // Bytes in memory, read or written from the first byte as a regular file is: see
    // MemoryDevice. Writing empties the device first.
    static ByteFile openForReading(MemoryDevice& device);
    static ByteFile createForWriting(MemoryDevice& device);

    // The native name of a path field's text (UTF-8 on Linux; Cyrillic names work).
    static QByteArray nativeName(const QString& pathText);

    const QString& name() const { return m_name; }
    bool isOpen() const { return m_backend != nullptr; }
    FileId id() const { return m_id; }
    // A regular file, as opposed to a pipe or a device: only it can be read twice or cut.
    bool isRegular() const { return m_regular; }

    // Reads up to maxSize bytes; 0 means the end of the file. While a pipe or a device has
    // nothing yet, the pump runs on its clock (and may throw StepAborted); without a pump the
    // call simply waits.
    qsizetype read(char* data, qsizetype maxSize, EventPump* pump = nullptr);
    // Reads exactly size bytes; fails at an early end.
    void readExactly(char* data, qsizetype size, EventPump* pump = nullptr);
    // Reads up to maxSize bytes at offset, leaving the position of read() where it is.
    // Regular files only.
    qsizetype readAt(qint64 offset, char* data, qsizetype maxSize);
    // Writes all bytes; a pipe or device that takes none for now is waited on as in read().
    void write(const char* data, qsizetype size, EventPump* pump = nullptr);
    // Cuts a regular file to size bytes; the next write goes to its new end.
    void truncate(qint64 size);
    // Puts what was written on the disk (regular files; others need nothing); for a file that
    // createForWriting() made, its name in its folder too.
    void sync();
    // Closes and unregisters; fails when the system reports an error. Safe to call twice.
    void close();

    // The command line's alone: its standard streams, its output files and its progress display
    // (and the benchmark's plain copy program, which writes its outputs as the command line does).
    //
    // The process's standard input or output (the command line's "-"), under the same registry
    // rules: standard output that is the file being read is refused. Closing closes a copy
    // of the descriptor only. name is what messages call it.
    static ByteFile standardInput(const QString& name);
    static ByteFile standardOutput(const QString& name);
    // Standard output kept out of the registry, for lines written beside a step's files (the
    // key, a list): the terminal they go to may be read for the data meanwhile. The caller has
    // made sure they meet no file of the step. Its id() is no file's.
    static ByteFile standardOutputUnheld(const QString& name);
    // A descriptor the caller opened for writing, under the same rules; closing closes a copy.
    static ByteFile forWriting(int fd, const QString& name);
    // A new file in the folder of pathText, readable and writable by its owner alone, for
    // writing; its path text goes to temporaryPathText. Fails (Create, naming the folder) when
    // the folder takes no new file.
    static ByteFile createTemporaryBeside(const QString& pathText, QString* temporaryPathText);
    // Gives the file the permission bits mode. A file that has them already is left alone: FAT
    // and exFAT give all files one mode and refuse to set any.
    void setPermissions(uint mode);
    // Gives the file an owner and a group; only root may give a file away, so EPERM is no
    // failure (the file stays the caller's). A file that has them already is left alone.
    void setOwner(uint owner, uint group);
    // Bytes read by every file of the process so far, at an offset too, for a progress display.
    static qint64 totalBytesRead();

private:
    // Not open until a backend is made in it.
    ByteFile(FileId id, bool regular, QString name);
    // Opens the file with a backend made in place; one whose making fails leaves it closed.
    // What fails once it is made closes with the file.
    template <typename Backend, typename... Args> Backend& emplace(Args&&... args)
    {
        static_assert(sizeof(Backend) <= FileBackend::Room &&
                      alignof(Backend) <= alignof(std::max_align_t));
        Backend* const backend = ::new (m_room) Backend(std::forward<Args>(args)...);
        m_backend = backend;
        return *backend;
    }
    static ByteFile fromDescriptor(int fd, AccessMode mode, const QString& name, bool held = true);
    void takeBackend(ByteFile& other) noexcept;
    void release() noexcept;

    alignas(std::max_align_t) unsigned char m_room[FileBackend::Room];
    FileBackend* m_backend = nullptr; // in m_room while open
    FileId m_id;
    bool m_regular = false;
    // What errors name: the path text, or the name given for a standard stream.
    QString m_name;
};

} // namespace Vexlock
