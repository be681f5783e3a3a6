#pragma once

// What the fuzz targets share: a scratch folder of their own, whole-file reads and writes
// outside the code under test, memory files, and a loud stop on any disagreement.

#include "io/byte_file.h"
#include "io/event_pump.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FuzzSupport {

[[noreturn]] inline void mismatch(const char* what)
{
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
}

inline void expect(bool condition, const char* what)
{
    if (!condition)
        mismatch(what);
}

// A private folder, removed when the fuzzer ends; the pump never reaches an event loop.
inline const std::filesystem::path& scratch()
{
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexlock-fuzz-XXXXXX");
        if (!mkdtemp(pattern.data()))
            mismatch("cannot make a scratch folder");
        std::atexit([] { std::filesystem::remove_all(scratch()); });
        Vexlock::EventPump::setProcessEventsForTesting([] {});
        return std::filesystem::path(pattern);
    }();
    return dir;
}

inline QString scratchPath(const std::string& name)
{
    return QString::fromStdString((scratch() / name).string());
}

inline void writeWhole(const QString& path, const std::string& bytes)
{
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out.flush())
        mismatch("cannot write a scratch file");
}

inline std::string readWhole(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file in memory (memfd) that the code under test reads and writes through ByteFile, as it
// would a file on disk, without a path to look up or a folder entry to make: one per role,
// kept for the whole run.
class MemoryFile
{
public:
    MemoryFile() : m_fd(::memfd_create("vexlock-fuzz", MFD_CLOEXEC))
    {
        if (m_fd < 0)
            mismatch("cannot make a memory file");
    }
    ~MemoryFile() { ::close(m_fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Holds bytes and nothing else, for a reader. Cut only where it was longer: cutting a
    // memory file costs more than writing a few bytes.
    void set(const std::string& bytes)
    {
        struct stat st;
        if (::pwrite(m_fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()) ||
            ::fstat(m_fd, &st) != 0 ||
            (st.st_size > off_t(bytes.size()) && ::ftruncate(m_fd, off_t(bytes.size())) != 0))
            mismatch("cannot fill a memory file");
    }
    // Opened from its first byte. The descriptors share one position, so only one is used at
    // a time.
    Vexlock::ByteFile openForReading() { return adopt(false); }
    // Emptied and opened for writing from its first byte.
    Vexlock::ByteFile createForWriting()
    {
        set({});
        return adopt(true);
    }
    std::string bytes() const
    {
        std::string all;
        char block[4096];
        for (;;) {
            const ssize_t n = ::pread(m_fd, block, sizeof block, off_t(all.size()));
            if (n < 0)
                mismatch("cannot read a memory file");
            if (n == 0)
                return all;
            all.append(block, std::size_t(n));
        }
    }

private:
    Vexlock::ByteFile adopt(bool forWriting)
    {
        if (::lseek(m_fd, 0, SEEK_SET) != 0)
            mismatch("cannot rewind a memory file");
        return forWriting ? Vexlock::ByteFile::duplicateForWriting(m_fd)
                          : Vexlock::ByteFile::duplicateForReading(m_fd);
    }

    int m_fd;
};

} // namespace FuzzSupport
