#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace Vexlock {

// Any failure to open, read, write or close a file. The guarded step turns it into "Ошибка".
class FileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Identity of a file on disk, whatever path text names it.
struct FileId
{
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
    friend auto operator<=>(const FileId&, const FileId&) = default;
};

// A file opened by a path field's text, read or written in blocks from its first byte.
//
// The program keeps a registry of the files it holds open: a file held for writing can be
// opened by nobody else, and a file held for reading cannot be opened for writing. So a
// step never empties a file that is being read and never reads one that is being written,
// whatever path text names it (relative, "./x", "a/../x", a symbolic or a hard link).
class ByteFile
{
public:
    ByteFile() = default;
    ByteFile(ByteFile&& other) noexcept;
    ByteFile& operator=(ByteFile&& other) noexcept;
    ByteFile(const ByteFile&) = delete;
    ByteFile& operator=(const ByteFile&) = delete;
    ~ByteFile(); // closes quietly; call close() to learn of errors

    // Opens the file for reading only. Fails for a folder, or a file held open for writing.
    static ByteFile openForReading(const QString& pathText);
    // Creates the file, or empties it, for writing. Fails, leaving the file as it was, when
    // the program holds it open, or when it is the file named by sourcePathText (a file the
    // step is about to read) — checked before anything is emptied.
    static ByteFile createForWriting(const QString& pathText, const QString& sourcePathText = {});
    // A copy of an open descriptor, such as a memory file from memfd_create(), under the same
    // registry rules as opening by a path; the caller keeps and closes its own. The fuzz
    // targets run the readers and writers on memory files this way.
    static ByteFile duplicateForReading(int fd);
    static ByteFile duplicateForWriting(int fd);

    // The process's standard input or output (the command line's "-"), under the same registry
    // rules: standard output that is the file being read is refused. Closing closes a copy
    // of the descriptor only. name is what messages call it.
    static ByteFile standardInput(const QString& name);
    static ByteFile standardOutput(const QString& name);

    // Bytes read by every file of the process so far, for a progress display.
    static qint64 totalBytesRead();

    // The native name of a path field's text (UTF-8 on Linux; Cyrillic names work).
    static QByteArray nativeName(const QString& pathText);

    bool isOpen() const { return m_fd >= 0; }
    FileId id() const { return m_id; }

    // Reads up to maxSize bytes; 0 means the end of the file.
    qsizetype read(char* data, qsizetype maxSize);
    // Reads exactly size bytes; fails at an early end.
    void readExactly(char* data, qsizetype size);
    void write(const char* data, qsizetype size);
    // Closes and unregisters; fails when the system reports an error. Safe to call twice.
    void close();

private:
    enum class Mode
    {
        Read,
        Write
    };
    ByteFile(int fd, FileId id, Mode mode) : m_fd(fd), m_id(id), m_mode(mode) {}
    static ByteFile fromDescriptor(int fd, Mode mode, const QString& name);
    void release() noexcept;

    int m_fd = -1;
    FileId m_id;
    Mode m_mode = Mode::Read;
};

} // namespace Vexlock
