// The "archive" section of vexlock_bench: writing, scanning and extracting an archive of a few
// members, each next to a plain block copy of the same bytes in the same run.

#include "bench_support.h"
#include "cipher/digit_key.h"
#include "container/archive_reader.h"
#include "container/archive_writer.h"
#include "container/member_reader.h"
#include "io/byte_file.h"
#include "io/event_pump.h"
#include "stream/block_loop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator64>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace Vexlock {

namespace {

using namespace Bench;

constexpr int Members = 4;

struct Run
{
    qint64 bytes = 0;
    qint64 ns = 0;
    qint64 cpuNs = 0; // processor time, user and system: steadier than ns on a busy machine
    qint64 longestGapNs = 0;
    qint64 pumps = 0;

    void count(const EventPump& pump)
    {
        longestGapNs = std::max(longestGapNs, pump.longestGapNs());
        pumps += pump.pumpCount();
    }

    // The fastest times over the rounds, with the worst gap between pumps of any round.
    void keepBest(const Run& run)
    {
        const qint64 worstGap = std::max(longestGapNs, run.longestGapNs);
        const qint64 bestCpu = cpuNs == 0 ? run.cpuNs : std::min(cpuNs, run.cpuNs);
        if (ns == 0 || run.ns < ns)
            *this = run;
        longestGapNs = worstGap;
        cpuNs = bestCpu;
    }
};

// Wall and processor clocks of one timed run.
class Stopwatch
{
public:
    Stopwatch()
    {
        m_wall.start();
        m_cpuStart = cpuNow();
    }
    void stop(Run& run) const
    {
        run.ns = m_wall.nsecsElapsed();
        run.cpuNs = cpuNow() - m_cpuStart;
    }

private:
    static qint64 cpuNow()
    {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }
    QElapsedTimer m_wall;
    qint64 m_cpuStart = 0;
};

// Copies sources one after another into destinations; one destination takes them all. Each
// output is put on the disk, as the windows put theirs.
Run plainCopy(const QStringList& sources, const QStringList& destinations)
{
    Run run;
    const Stopwatch timer;
    auto block = blockBuffer();
    ByteFile out;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        if (i < destinations.size()) {
            if (out.isOpen())
                out.sync();
            out.close();
            out = ByteFile::createForWriting(destinations[i], sources[i]);
        }
        ByteFile in = ByteFile::openForReading(sources[i]);
        while (const qsizetype n = in.read(block.get(), BlockSize)) {
            out.write(block.get(), n);
            run.bytes += n;
        }
        in.close();
    }
    out.sync();
    out.close();
    timer.stop(run);
    return run;
}

// Copies the file into outputs, sizes[i] bytes into outputs[i]: the extraction's reads and
// writes without the archive's work.
Run plainSplit(const QString& from, const QStringList& outputs, const std::vector<qint64>& sizes)
{
    Run run;
    const Stopwatch timer;
    auto block = blockBuffer();
    ByteFile in = ByteFile::openForReading(from);
    for (qsizetype i = 0; i < outputs.size(); ++i) {
        ByteFile out = ByteFile::createForWriting(outputs[i], from);
        for (qint64 left = sizes[std::size_t(i)]; left > 0;) {
            const qsizetype n = qsizetype(std::min<qint64>(left, BlockSize));
            in.readExactly(block.get(), n);
            out.write(block.get(), n);
            left -= n;
            run.bytes += n;
        }
        out.sync();
        out.close();
    }
    in.close();
    timer.stop(run);
    return run;
}

// Reads the file to its end and does nothing else: what the scan must at least do.
Run plainRead(const QString& path)
{
    Run run;
    const Stopwatch timer;
    auto block = blockBuffer();
    ByteFile in = ByteFile::openForReading(path);
    while (const qsizetype n = in.read(block.get(), BlockSize))
        run.bytes += n;
    in.close();
    timer.stop(run);
    return run;
}

Run writeArchive(const QStringList& sources, const QString& archive, const QByteArray& key)
{
    Run run;
    const Stopwatch timer;
    ArchiveWriter writer;
    writer.create(archive, sources.first());
    for (const QString& source : sources) {
        // Every member is a step of its own, between which the event loop runs anyway.
        EventPump pump;
        ByteFile in = ByteFile::openForReading(source);
        writer.appendMember(in, key, pump);
        in.close();
        run.count(pump);
    }
    writer.finish();
    timer.stop(run);
    run.bytes = QFileInfo(archive).size();
    return run;
}

Run scan(const QString& archive, qint64* members)
{
    Run run;
    const Stopwatch timer;
    EventPump pump;
    ArchiveReader reader;
    *members = reader.scan(archive, pump);
    timer.stop(run);
    run.bytes = QFileInfo(archive).size();
    run.count(pump);
    return run;
}

// Scans (untimed), then extracts every member as the window does, one output file each.
Run extract(const QString& archive, const QStringList& outputs, QByteArray* keyField)
{
    EventPump scanPump;
    ArchiveReader reader;
    reader.scan(archive, scanPump);
    Run run;
    const Stopwatch timer;
    bool more = true;
    for (qint64 m = 1; more; ++m) {
        EventPump pump;
        ByteFile out = ByteFile::createForWriting(outputs.value(m - 1), archive);
        if (m == 1)
            reader.open(archive);
        more = reader.extractMember(
            m, [keyField] { return *keyField; }, pump, out);
        out.sync();
        out.close();
        run.count(pump);
    }
    reader.close();
    timer.stop(run);
    run.bytes = QFileInfo(archive).size();
    return run;
}

void print(const char* label, const Run& run, const Run* copy, const char* copyName)
{
    std::printf("  %-16s %6.0f MiB/s  processor %5.0f ms", label, mibPerSecond(run.bytes, run.ns),
                double(run.cpuNs) / 1e6);
    if (copy)
        std::printf("   time ratio to %s %.3f (processor %.3f)   longest gap %.2f ms (worst "
                    "round), %lld pumps",
                    copyName, double(run.ns) / double(copy->ns),
                    double(run.cpuNs) / double(copy->cpuNs), double(run.longestGapNs) / 1e6,
                    qlonglong(run.pumps));
    std::printf("\n");
}

void archiveRounds(const QDir& dir, qint64 size, int rounds)
{
    QStringList sources, restored, copies;
    std::vector<qint64> sizes;
    for (int i = 1; i <= Members; ++i) {
        sources << dir.filePath(QStringLiteral("member%1.bin").arg(i));
        restored << dir.filePath(QStringLiteral("restored%1.bin").arg(i));
        copies << dir.filePath(QStringLiteral("copy%1.bin").arg(i));
        // Unequal members, so boundaries fall at odd places in the read blocks.
        sizes.push_back(size / Members + (i - 2) * 12345);
        writeRandomFile(sources.back(), sizes.back(), quint64(i));
    }
    const QString archive = dir.filePath("archive.bin");
    const QString joined = dir.filePath("joined.bin");
    const QByteArray key = GenerateDigitKey(6);

    Run copyIn, write, readOnly, scanned, copyOut, extracted;
    bool identical = true;
    qint64 members = 0;
    // Before each timed run the earlier writes go to disk, so that none pays for another's.
    for (int round = 0; round < rounds; ++round) {
        ::sync();
        copyIn.keepBest(plainCopy(sources, {joined}));
        QFile::remove(joined);
        ::sync();
        write.keepBest(writeArchive(sources, archive, key));
        ::sync();
        readOnly.keepBest(plainRead(archive));
        scanned.keepBest(scan(archive, &members));
        // The same bytes as the extraction reads, copied plainly.
        copyOut.keepBest(plainSplit(archive, copies, sizes));
        for (const QString& file : copies)
            QFile::remove(file);
        ::sync();
        QByteArray keyField = key;
        extracted.keepBest(extract(archive, restored, &keyField));
        for (int i = 0; i < Members; ++i)
            identical = identical && sameContents(sources[i], restored[i]);
        for (const QString& file : restored + QStringList{archive})
            QFile::remove(file);
    }
    for (const QString& file : sources)
        QFile::remove(file);

    std::printf("archive: %lld MiB in %d members in %s, %lld members found, round trip %s, "
                "best of %d rounds\n",
                qlonglong(size / MiB), Members, qPrintable(dir.path()), qlonglong(members),
                identical ? "byte-identical" : "DIFFERS", rounds);
    print("plain copy in", copyIn, nullptr, nullptr);
    print("write archive", write, &copyIn, "copy in");
    print("plain read", readOnly, nullptr, nullptr);
    print("scan", scanned, &readOnly, "read");
    print("plain copy out", copyOut, nullptr, nullptr);
    print("extract", extracted, &copyOut, "copy out");
    std::printf("  peak memory %.1f MiB\n", peakMemoryMiB());
}

// A file of "|end" repeated, one separator every four bytes after the first: the scan must
// not grow with the separator count.
void floodRounds(const QDir& dir, qint64 size)
{
    const QString archive = dir.filePath("flood.bin");
    {
        ByteFile out = ByteFile::createForWriting(archive);
        auto block = blockBuffer();
        for (qsizetype i = 0; i < BlockSize; ++i)
            block[std::size_t(i)] = "|end"[i % 4];
        for (qint64 done = 0; done < size; done += BlockSize)
            out.write(block.get(), qsizetype(std::min<qint64>(BlockSize, size - done)));
        out.close();
    }
    ::sync();
    const double memoryBefore = peakMemoryMiB();
    qint64 members = 0;
    const Run scanned = scan(archive, &members);
    const double memoryAfterScan = peakMemoryMiB();

    // The members the window can take, one step each, all into one output file.
    constexpr qint64 Extracted = BoundaryTable::MaxMembers;
    const QString output = dir.filePath("flood-member.bin");
    EventPump scanPump;
    ArchiveReader reader;
    reader.scan(archive, scanPump);
    Run extracted;
    const Stopwatch timer;
    for (qint64 m = 1; m <= std::min(Extracted, members); ++m) {
        EventPump pump;
        ByteFile out = ByteFile::createForWriting(output, archive);
        if (m == 1)
            reader.open(archive);
        try {
            reader.extractMember(
                m, [] { return QByteArray("123456"); }, pump, out);
        } catch (const TooManyMembersError&) {
            // The members past the table; the one before it is whole.
        }
        out.sync();
        out.close();
    }
    if (reader.isOpen())
        reader.close();
    timer.stop(extracted);
    QFile::remove(output);

    // Every member in one forward pass, as the command line unpacks: each member must cost
    // about its own length, not a block. Each member of length -1 puts the reader a byte further
    // on, so the pass runs past the archive's end after about four fifths of the separators and
    // fails there, as the format's rules say it must.
    struct Discard : MemberSink
    {
        qint64 ended = 0;
        void begin(qint64) override {}
        void write(const char*, qsizetype) override {}
        void end(qint64) override { ++ended; }
        void drop(qint64) override {}
    } discard;
    Run onePass;
    bool endedEarly = false;
    const Stopwatch onePassTimer;
    {
        EventPump pump;
        ByteFile in = ByteFile::openForReading(archive);
        try {
            extractArchive(
                in, [] { return QByteArray("123456"); }, pump, discard);
        } catch (const FileError& e) {
            if (e.problem() != FileProblem::EndedEarly)
                throw;
            endedEarly = true;
        }
    }
    onePassTimer.stop(onePass);
    QFile::remove(archive);

    std::printf("flood: %lld MiB of \"|end\" in %s, %lld members found\n", qlonglong(size / MiB),
                qPrintable(dir.path()), qlonglong(members));
    std::printf("  scan             %6.0f MiB/s  %.2f s  processor %5.0f ms  longest gap %.2f ms\n",
                mibPerSecond(scanned.bytes, scanned.ns), double(scanned.ns) / 1e9,
                double(scanned.cpuNs) / 1e6, double(scanned.longestGapNs) / 1e6);
    std::printf("  extract first %lld members  %.3f s (the scan before it untimed)\n",
                qlonglong(std::min(Extracted, members)), double(extracted.ns) / 1e9);
    std::printf("  extract in one pass  %lld members%s  %.3f s\n", qlonglong(discard.ended),
                endedEarly ? ", then the archive ends early" : "", double(onePass.ns) / 1e9);
    std::printf("  peak memory %.1f MiB before the scan, %.1f MiB after it, %.1f MiB at the end\n",
                memoryBefore, memoryAfterScan, peakMemoryMiB());
}

} // namespace

void benchArchive(qint64 sizeMiB, const QString& dir)
{
    // A small run first: the peak memory after the big one must be the same.
    archiveRounds(QDir(dir), 16 * MiB, 1);
    archiveRounds(QDir(dir), sizeMiB * MiB, 3);
}

void benchFlood(qint64 sizeMiB, const QString& dir)
{
    floodRounds(QDir(dir), sizeMiB * MiB);
}

} // namespace Vexlock
