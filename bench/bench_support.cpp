/*
 * Measuring and file helpers shared by the benchmark sections: throughput from a byte count and a
 * time, the process's peak memory, the thread's processor time, seeded random files, byte
 * comparison and two block copies. Each file helper moves data through buffers of BlockSize bytes
 * from blockBuffer and reads until a read returns zero.
 */
#include "bench_support.h"

#include "io/byte_file.h"
#include "stream/block_loop.h"

#include <QRandomGenerator64>

#include <QFile>

#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace Vexlock::Bench {

double mibPerSecond(qint64 bytes, qint64 ns)
{
    // A time of zero or less gives 0 instead of dividing by it; 2 MiB in 500,000,000 ns gives 4.0.
    return ns > 0 ? double(bytes) / double(MiB) / (double(ns) / 1e9) : 0.0;
}

double peakMemoryMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB on Linux
}

qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::unique_ptr<char[]> blockBuffer()
{
    return std::make_unique<char[]>(std::size_t(BlockSize));
}

void writeRandomFile(const QString& path, qint64 size, quint64 seed)
{
    ByteFile file = ByteFile::createForWriting(path);
    auto block = blockBuffer();
    QRandomGenerator64 random(seed);
    // Each block draws a whole block of words even when only n bytes of it are written, so a file
    // is a prefix of the seed's random stream.
    std::vector<quint64> words(std::size_t(BlockSize / 8));
    for (qint64 done = 0; done < size; done += BlockSize) {
        const qsizetype n = qsizetype(std::min<qint64>(BlockSize, size - done));
        random.fillRange(words.data(), words.size());
        std::memcpy(block.get(), words.data(), std::size_t(n));
        file.write(block.get(), n);
    }
    file.close();
}

// True only when both files hold the same bytes and the same length.
bool sameContents(const QString& a, const QString& b)
{
    ByteFile first = ByteFile::openForReading(a);
    ByteFile second = ByteFile::openForReading(b);
    auto x = blockBuffer();
    auto y = blockBuffer();
    for (;;) {
        const qsizetype n = first.read(x.get(), BlockSize);
        // When the first file ends, the second must end too: for 10 bytes against 12, this read of
        // the second still returns a byte, so the result is false.
        if (n == 0)
            return second.read(y.get(), 1) == 0;
        try {
            // A second file shorter than the block just read from the first throws here, which
            // counts as a difference.
            second.readExactly(y.get(), n);
        } catch (const FileError&) {
            return false;
        }
        if (std::memcmp(x.get(), y.get(), std::size_t(n)) != 0)
            return false;
    }
}

qint64 copyInBlocks(const QString& from, const QString& to)
{
    ByteFile source = ByteFile::openForReading(from);
    ByteFile destination = ByteFile::createForWriting(to, from);
    auto block = blockBuffer();
    qint64 bytes = 0;
    while (const qsizetype n = source.read(block.get(), BlockSize)) {
        destination.write(block.get(), n);
        bytes += n;
    }
    destination.sync();
    destination.close();
    source.close();
    return bytes;
}

qint64 copyAndReplace(const QString& from, const QString& to)
{
    ByteFile source = ByteFile::openForReading(from);
    QString temporary;
    ByteFile destination = ByteFile::createTemporaryBeside(to, &temporary);
    auto block = blockBuffer();
    qint64 bytes = 0;
    while (const qsizetype n = source.read(block.get(), BlockSize)) {
        destination.write(block.get(), n);
        bytes += n;
    }
    destination.setPermissions(0644);
    destination.sync();
    destination.close();
    source.close();
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(to).constData()) != 0)
        throw FileError::system(FileOperation::Write, to, errno);
    // The folder to sync: "/x" gives "/", "a/b" gives "a", a bare name gives ".".
    const qsizetype slash = to.lastIndexOf('/');
    const QByteArray folderName =
        slash < 0 ? QByteArray(".") : QFile::encodeName(to.left(qMax<qsizetype>(slash, 1)));
    // Syncing the folder puts the rename itself on the disk; if the folder cannot be opened, that
    // step is skipped without an error.
    const int folder = ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return bytes;
}

} // namespace Vexlock::Bench
