// Prints speed and memory figures of the byte loops. Not a test: nothing here passes or fails.
//
//   vexlock_bench [section...] [--size-mib N] [--dir D] [--rounds R]
//
// Sections run in the order given (all of them by default); N MiB pass through each timed
// loop (1024 by default); files go to D (a fresh folder under /tmp by default); the cli section
// keeps the best of R interleaved rounds (3 by default).

#include "bench_support.h"
#include "cipher/digit_key.h"
#include "io/byte_file.h"
#include "io/event_pump.h"
#include "io/process_setup.h"
#include "stream/block_loop.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator64>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace Vexlock {
void benchArchive(qint64 sizeMiB, const QString& dir);         // archive_bench.cpp
void benchCli(qint64 sizeMiB, const QString& dir, int rounds); // cli_bench.cpp
void benchFlood(qint64 sizeMiB, const QString& dir);           // archive_bench.cpp
void benchStartup();                                           // startup_bench.cpp
} // namespace Vexlock

namespace {

using namespace Vexlock;
using namespace Vexlock::Bench;

struct Options
{
    qint64 sizeMiB = 1024;
    QString dir;    // a folder for the files of the file sections
    int rounds = 3; // of the cli section
};

void fillRandom(char* data, qsizetype size, QRandomGenerator64& random)
{
    std::vector<quint64> words(std::size_t(size + 7) / 8);
    random.fillRange(words.data(), words.size());
    std::memcpy(data, words.data(), std::size_t(size));
}

// ---- transform: the block transform against a plain copy of the same bytes ----------------

// Processor time of this thread for the given number of passes of fn over one block: unlike
// the wall clock it leaves out the time other programs held the processor.
template <typename Fn> qint64 timeBlocks(qint64 blocks, Fn&& fn)
{
    const qint64 start = threadCpuNs();
    for (qint64 i = 0; i < blocks; ++i)
        fn();
    return threadCpuNs() - start;
}

void benchTransform(const Options& options)
{
    const qint64 total = options.sizeMiB * MiB;
    const qint64 blocks = (total + BlockSize - 1) / BlockSize;
    // Each figure is the best of a few interleaved rounds, so that a moment of scheduler
    // noise in a shared machine does not decide the ratio.
    constexpr int Rounds = 5;
    auto source = blockBuffer();
    auto target = blockBuffer();
    QRandomGenerator64 random(1);
    fillRandom(source.get(), BlockSize, random);

    struct Case
    {
        QByteArray label;
        StreamTransform transform;
        qint64 bestNs = std::numeric_limits<qint64>::max();
    };
    std::vector<Case> cases;
    for (const QByteArray& key : {GenerateDigitKey(6), GenerateDigitKey(MaxKeyLength)}) {
        for (Direction direction : {Direction::Encode, Direction::Decode}) {
            const QByteArray label =
                QByteArray(direction == Direction::Encode ? "encode" : "decode") + ", key of " +
                QByteArray::number(key.size());
            cases.push_back({label, StreamTransform(direction)});
            cases.back().transform.setKey(key);
        }
    }

    qint64 copyNs = std::numeric_limits<qint64>::max();
    for (int round = 0; round < Rounds; ++round) {
        copyNs = std::min(copyNs, timeBlocks(blocks, [&] {
                              std::memcpy(target.get(), source.get(), std::size_t(BlockSize));
                              // Keeps the compiler from dropping copies nobody reads.
                              asm volatile("" : : "r"(target.get()) : "memory");
                          }));
        for (Case& c : cases)
            c.bestNs = std::min(c.bestNs, timeBlocks(blocks, [&] {
                                    c.transform.apply(source.get(), BlockSize);
                                    asm volatile("" : : "r"(source.get()) : "memory");
                                }));
    }

    std::printf(
        "transform: %lld MiB in blocks of %lld KiB, thread processor time, best of %d rounds\n",
        qlonglong(options.sizeMiB), qlonglong(BlockSize / 1024), Rounds);
    std::printf("  %-28s %10.0f MiB/s\n", "plain copy (memcpy)",
                mibPerSecond(blocks * BlockSize, copyNs));
    for (const Case& c : cases)
        std::printf("  %-28s %10.0f MiB/s   time ratio to copy %.3f\n", c.label.constData(),
                    mibPerSecond(blocks * BlockSize, c.bestNs), double(c.bestNs) / double(copyNs));
}

// ---- file: a plain file copy against the encrypt and decrypt paths --------------------------

struct FileRun
{
    qint64 bytes = 0;
    qint64 ns = 0;
    qint64 cpuNs = 0; // processor time of the run, free of waits for the disk
    qint64 longestGapNs = 0;
    qint64 pumps = 0;
};

FileRun plainCopy(const QString& from, const QString& to)
{
    FileRun run;
    QElapsedTimer timer;
    timer.start();
    const qint64 cpuStart = threadCpuNs();
    run.bytes = copyInBlocks(from, to);
    run.ns = timer.nsecsElapsed();
    run.cpuNs = threadCpuNs() - cpuStart;
    return run;
}

FileRun transformFile(const QString& from, const QString& to, Direction direction,
                      const KeySource& key)
{
    FileRun run;
    QElapsedTimer timer;
    timer.start();
    const qint64 cpuStart = threadCpuNs();
    ByteFile source = ByteFile::openForReading(from);
    ByteFile destination = ByteFile::createForWriting(to, from);
    EventPump pump;
    run.bytes = transformStream(source, destination, direction, key, pump);
    destination.sync(); // as the windows do before "Успешно"
    destination.close();
    source.close();
    run.ns = timer.nsecsElapsed();
    run.cpuNs = threadCpuNs() - cpuStart;
    run.longestGapNs = pump.longestGapNs();
    run.pumps = pump.pumpCount();
    return run;
}

void printFileRun(const char* label, const FileRun& run, const FileRun& copy, bool pumped)
{
    std::printf("  %-18s %8.0f MiB/s", label, mibPerSecond(run.bytes, run.ns));
    std::printf("   processor %6.0f ms", double(run.cpuNs) / 1e6);
    if (&run != &copy)
        std::printf("   time ratio to copy %.3f (processor %.3f)", double(run.ns) / double(copy.ns),
                    double(run.cpuNs) / double(copy.cpuNs));
    if (pumped)
        std::printf("   longest gap %.2f ms (worst round), %lld pumps",
                    double(run.longestGapNs) / 1e6, qlonglong(run.pumps));
    std::printf("\n");
}

// Keeps the fastest time of a path over the rounds, and its worst gap between pumps.
void keepBest(std::optional<FileRun>& best, const FileRun& run)
{
    if (!best) {
        best = run;
        return;
    }
    const qint64 worstGap = std::max(best->longestGapNs, run.longestGapNs);
    if (run.ns < best->ns)
        best = run;
    best->longestGapNs = worstGap;
}

// Copy, encrypt, decrypt (the key held as the decrypt window holds its field), a few rounds
// interleaved: file writes on a shared machine vary far more than the paths differ. Each puts its
// output on the disk, with its new name.
void fileRounds(const QDir& dir, qint64 size, int rounds)
{
    const QString plain = dir.filePath("plain.bin");
    const QString copied = dir.filePath("copy.bin");
    const QString encrypted = dir.filePath("encrypted.bin");
    const QString restored = dir.filePath("restored.bin");
    writeRandomFile(plain, size, 2);

    std::optional<FileRun> copy, encrypt, decrypt;
    bool identical = true;
    const QByteArray generated = GenerateDigitKey(6);
    // Before each timed run the earlier writes go to disk, so that none pays for another's.
    for (int round = 0; round < rounds; ++round) {
        ::sync();
        keepBest(copy, plainCopy(plain, copied));
        QFile::remove(copied);
        ::sync();
        keepBest(encrypt, transformFile(plain, encrypted, Direction::Encode,
                                        [&generated] { return generated; }));
        ::sync();
        QByteArray keyField = generated; // read anew after every pump
        keepBest(decrypt, transformFile(encrypted, restored, Direction::Decode,
                                        [&keyField] { return keyField; }));
        identical = identical && sameContents(plain, restored);
        QFile::remove(encrypted);
        QFile::remove(restored);
    }
    QFile::remove(plain);

    std::printf("file: %lld MiB in %s, key %s, round trip %s, best of %d rounds\n",
                qlonglong(size / MiB), qPrintable(dir.path()), generated.constData(),
                identical ? "byte-identical" : "DIFFERS", rounds);
    printFileRun("plain block copy", *copy, *copy, false);
    printFileRun("encrypt", *encrypt, *copy, true);
    printFileRun("decrypt", *decrypt, *copy, true);
    std::printf("  peak memory %.1f MiB\n", peakMemoryMiB());
}

void benchFile(const Options& options)
{
    const QDir dir(options.dir);
    // A small run first: the peak memory after the big one must be the same.
    fileRounds(dir, 16 * MiB, 1);
    fileRounds(dir, options.sizeMiB * MiB, 3);
}

// ---- command line --------------------------------------------------------------------------

struct Section
{
    const char* name;
    void (*run)(const Options&);
};

const Section sections[] = {
    {"transform", benchTransform},
    {"file", benchFile},
    {"archive", [](const Options& options) { benchArchive(options.sizeMiB, options.dir); }},
    {"cli", [](const Options& options) { benchCli(options.sizeMiB, options.dir, options.rounds); }},
    {"flood", [](const Options& options) { benchFlood(options.sizeMiB, options.dir); }},
    {"startup", [](const Options&) { benchStartup(); }},
};

int usage()
{
    std::fprintf(stderr, "usage: vexlock_bench [section...] [--size-mib N] [--dir D] [--rounds R]\n"
                         "sections:");
    for (const Section& section : sections)
        std::fprintf(stderr, " %s", section.name);
    std::fprintf(stderr, "\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // the pump runs its event loop
    prepareProcess();
    Options options;
    std::vector<const Section*> chosen;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == "--size-mib" && i + 1 < args.size()) {
            bool ok = false;
            options.sizeMiB = args[++i].toLongLong(&ok);
            if (!ok || options.sizeMiB <= 0)
                return usage();
        } else if (arg == "--rounds" && i + 1 < args.size()) {
            bool ok = false;
            options.rounds = args[++i].toInt(&ok);
            if (!ok || options.rounds <= 0)
                return usage();
        } else if (arg == "--dir" && i + 1 < args.size()) {
            options.dir = args[++i];
        } else {
            const Section* found = nullptr;
            for (const Section& section : sections)
                if (arg == QLatin1String(section.name))
                    found = &section;
            if (!found)
                return usage();
            chosen.push_back(found);
        }
    }
    if (chosen.empty())
        for (const Section& section : sections)
            chosen.push_back(&section);

    std::optional<QTemporaryDir> temporary;
    if (options.dir.isEmpty()) {
        temporary.emplace(QDir::tempPath() + "/vexlock-bench-XXXXXX");
        if (!temporary->isValid()) {
            std::fprintf(stderr, "cannot create a folder under %s\n", qPrintable(QDir::tempPath()));
            return 1;
        }
        options.dir = temporary->path();
    }

    try {
        for (const Section* section : chosen)
            section->run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
