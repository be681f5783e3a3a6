#include "archive/container.h"

#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Vexlock {

namespace {

constexpr qsizetype Lanes = 16;
typedef unsigned char Lanes16 __attribute__((vector_size(Lanes)));

Lanes16 load(const unsigned char* p)
{
    Lanes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Lane k is all ones when a separator starts at p + k. Reads Lanes + 4 bytes.
Lanes16 separatorStarts(const unsigned char* p)
{
    const auto same = [](Lanes16 v, char c) {
        return reinterpret_cast<Lanes16>(v == (Lanes16{} + static_cast<unsigned char>(c)));
    };
    return same(load(p), Separator[0]) & same(load(p + 1), Separator[1]) &
           same(load(p + 2), Separator[2]) & same(load(p + 3), Separator[3]) &
           same(load(p + 4), Separator[4]);
}

// Lane k is all ones when p + k and p + k + 4 both hold a '|', as a separator starting there
// would. Reads Lanes + 4 bytes.
Lanes16 barsAround(const unsigned char* p)
{
    const Lanes16 bar = Lanes16{} + static_cast<unsigned char>(Separator[0]);
    return reinterpret_cast<Lanes16>(load(p) == bar) &
           reinterpret_cast<Lanes16>(load(p + 4) == bar);
}

bool any(Lanes16 v)
{
    quint64 halves[2];
    std::memcpy(halves, &v, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// Index of the first all-ones lane of a vector that has one.
int firstLane(Lanes16 v)
{
    quint64 halves[2];
    std::memcpy(halves, &v, sizeof halves);
    return halves[0] ? std::countr_zero(halves[0]) / 8 : 8 + std::countr_zero(halves[1]) / 8;
}

constexpr qsizetype SiftStep = 4 * Lanes;

// From i on, the first stretch of SiftStep possible starts where some start has a '|' four bytes
// after its own, as a separator would; or the first i where such a stretch and the separator
// after its last start no longer fit before size.
qsizetype siftPortable(const unsigned char* bytes, qsizetype i, qsizetype size)
{
    for (; size - i >= SiftStep + SeparatorSize - 1; i += SiftStep)
        if (any(barsAround(bytes + i) | barsAround(bytes + i + Lanes) |
                barsAround(bytes + i + 2 * Lanes) | barsAround(bytes + i + 3 * Lanes)))
            break;
    return i;
}

#if defined(__GNUC__) && defined(__x86_64__)
// The archive reader's only loop over every byte besides the transform: AVX2 where the
// processor has it. Each byte is loaded once: bit k of a mask tells whether byte k is a '|'.
__attribute__((target("avx2"))) inline quint64 barMask(const unsigned char* p)
{
    const __m256i bar = _mm256_set1_epi8(Separator[0]);
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    return quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, bar)))) |
           quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, bar)))) << 32;
}

__attribute__((target("avx2"))) qsizetype siftAvx2(const unsigned char* bytes, qsizetype i,
                                                   qsizetype size)
{
    static_assert(SiftStep == 64);
    // The stretch after the current one is loaded too, for the bars four bytes after its last
    // starts.
    if (size - i < 2 * SiftStep)
        return i;
    quint64 bars = barMask(bytes + i);
    for (; size - i >= 2 * SiftStep; i += SiftStep) {
        const quint64 next = barMask(bytes + i + SiftStep);
        if (bars & ((bars >> 4) | (next << 60)))
            break;
        bars = next;
    }
    return i;
}

// Chosen once; the processor's features are read first, since this runs among the
// constructors.
const auto sift = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? siftAvx2 : siftPortable;
}();
#else
const auto sift = siftPortable;
#endif

} // namespace

SeparatorMatcher::Step SeparatorMatcher::next(const char* data, qsizetype size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const auto* separator = reinterpret_cast<const unsigned char*>(Separator);
    qsizetype i = 0;

    auto finish = [this](qsizetype consumed, bool boundary) {
        m_position += consumed;
        return Step{consumed, boundary};
    };

    // A separator begun in an earlier piece: at most four bytes decide it.
    while (m_matched > 0 && i < size) {
        const unsigned char b = bytes[i++];
        if (b == separator[m_matched]) {
            if (++m_matched == SeparatorSize) {
                // The closing byte can open the next separator.
                m_matched = 1;
                return finish(i, true);
            }
        } else {
            m_matched = b == separator[0] ? 1 : 0;
        }
    }

    const auto matchAt = [&](qsizetype start) {
        m_matched = 1;
        return finish(start + SeparatorSize, true);
    };
    // Sixty-four possible starts at a time, first sifted by the two '|' alone, while whole
    // separators fit; then sixteen.
    while (size - i >= SiftStep + SeparatorSize - 1) {
        i = sift(bytes, i, size);
        if (size - i < SiftStep + SeparatorSize - 1)
            break;
        for (qsizetype q = i; q < i + SiftStep; q += Lanes) {
            const Lanes16 found = separatorStarts(bytes + q);
            if (any(found))
                return matchAt(q + firstLane(found));
        }
        i += SiftStep;
    }
    while (size - i >= Lanes + SeparatorSize - 1) {
        const Lanes16 found = separatorStarts(bytes + i);
        if (any(found))
            return matchAt(i + firstLane(found));
        i += Lanes;
    }

    // Only the first separator byte recurs in it, so every match starts at a '|'.
    while (i < size) {
        const void* hit = std::memchr(bytes + i, separator[0], size_t(size - i));
        if (!hit)
            break;
        const qsizetype at = static_cast<const unsigned char*>(hit) - bytes;
        const qsizetype after = size - at - 1;
        if (after >= SeparatorSize - 1) {
            if (std::memcmp(bytes + at + 1, separator + 1, SeparatorSize - 1) == 0) {
                m_matched = 1;
                return finish(at + SeparatorSize, true);
            }
        } else if (std::memcmp(bytes + at + 1, separator + 1, size_t(after)) == 0) {
            // The piece ends inside a possible separator.
            m_matched = int(after) + 1;
            break;
        }
        i = at + 1;
    }
    return finish(size, false);
}

bool BoundaryCursor::readBlock(ByteFile& archive)
{
    // Every byte in hand has been examined, so the next block starts at position().
    m_begin = 0;
    m_end = archive.readAt(position(), m_block.data(), BlockSize);
    return m_end > 0;
}

bool BoundaryCursor::findBoundary()
{
    const auto step = m_matcher.next(m_block.data() + m_begin, m_end - m_begin);
    m_begin += step.consumed;
    return step.boundary;
}

namespace {

void requireRegular(const ByteFile& archive)
{
    // The scan and the extraction each read the archive from its first byte.
    if (!archive.isRegular())
        throw FileError(FileOperation::Read, FileProblem::NotRegular, archive.name());
}

} // namespace

BoundaryTable scanArchive(ByteFile& archive, EventPump& pump,
                          const std::function<void(qint64 end)>& boundary)
{
    requireRegular(archive);
    BoundaryCursor cursor;
    qint64 count = 0;
    while (cursor.readBlock(archive)) {
        pump.pumpIfDue();
        while (cursor.hasBytes()) {
            if (!cursor.findBoundary())
                continue;
            ++count;
            if (boundary)
                boundary(cursor.position());
        }
    }
    return BoundaryTable(count);
}

BoundaryTable scanArchive(const QString& archivePathText, EventPump& pump,
                          const std::function<void(qint64 end)>& boundary)
{
    ByteFile archive = ByteFile::openForReading(archivePathText);
    BoundaryTable table = scanArchive(archive, pump, boundary);
    archive.close();
    return table;
}

bool extractMember(ByteFile& archive, BoundaryTable& table, qint64 m, const KeySource& key,
                   EventPump& pump, ByteFile& output)
{
    if (!table.hasMember(m))
        throw InternalError("no such archive member");
    // The stream stands at one member only; taking another would decode the wrong bytes.
    if (m != table.m_nextMember)
        throw InternalError("archive members are extracted in order");
    requireRegular(archive);

    BoundaryCursor& cursor = table.m_cursor;
    const qint64 slot = table.m_memberSlot;
    // Past a member of length -1 the stream stands one byte beyond its slot, so it can run
    // ahead of the cursor: the two read the file apart.
    const qint64 first = table.m_streamPosition;
    std::optional<qint64> nextSlot;
    bool archiveEnded = false;

    // Member m's bytes as far as they are certain: up to its end once its separator is found,
    // before that up to where that separator could begin at the earliest.
    const BlockSource memberBytes = [&](char* data, qsizetype maxSize) -> qsizetype {
        for (;;) {
            const qint64 length = nextSlot ? *nextSlot - slot - SeparatorSize
                                           : cursor.position() - cursor.partial() - slot;
            const qint64 certain = first + length - table.m_streamPosition;
            if (certain > 0) {
                const qsizetype n =
                    archive.read(data, qsizetype(std::min<qint64>(certain, maxSize)), &pump);
                if (n == 0)
                    throw FileError(FileOperation::Read, FileProblem::EndedEarly, archive.name());
                table.m_streamPosition += n;
                return n;
            }
            if (nextSlot)
                return 0;
            if (archiveEnded)
                throw FileError(FileOperation::Read, FileProblem::ChangedSinceScan, archive.name());
            if (!cursor.hasBytes())
                archiveEnded = !cursor.readBlock(archive);
            else if (cursor.findBoundary())
                nextSlot = cursor.position();
        }
    };
    transformStream(
        memberBytes, Direction::Decode, key, pump,
        [&output, &pump](const char* data, qsizetype size) { output.write(data, size, &pump); });
    ++table.m_nextMember;
    if (!table.hasMember(m + 1))
        return false;
    // Positions follow the boundaries alone; the bytes are not compared with the separator.
    char skipped[SeparatorSize];
    archive.readExactly(skipped, SeparatorSize, &pump);
    table.m_streamPosition += SeparatorSize;
    table.m_memberSlot = *nextSlot;
    return true;
}

namespace {

// The archive's bytes from some position to the last byte read, read forward once: the search
// for separators and the members' stream each take them at a position of their own.
class ForwardWindow
{
public:
    ForwardWindow(ByteFile& file, EventPump& pump) : m_file(file), m_pump(pump) {}

    // Holds the bytes from begin() up to end().
    qint64 end() const { return m_begin + m_size; }
    char* at(qint64 position) { return m_data.get() + (position - m_begin); }
    // Reads the next block, keeping the bytes from keepFrom (at most end()) on. False at the
    // end of the file.
    bool readMore(qint64 keepFrom);

private:
    ByteFile& m_file;
    EventPump& m_pump;
    std::unique_ptr<char[]> m_data;
    qint64 m_capacity = 0;
    qint64 m_begin = 0;
    qint64 m_size = 0;
};

bool ForwardWindow::readMore(qint64 keepFrom)
{
    const qint64 kept = end() - keepFrom;
    if (m_capacity < kept + BlockSize) {
        const qint64 capacity = std::max(2 * m_capacity, kept + BlockSize);
        auto data = std::make_unique_for_overwrite<char[]>(std::size_t(capacity));
        if (kept > 0)
            std::memcpy(data.get(), at(keepFrom), std::size_t(kept));
        m_data = std::move(data);
        m_capacity = capacity;
    } else if (kept > 0) {
        std::memmove(m_data.get(), at(keepFrom), std::size_t(kept));
    }
    m_begin = keepFrom;
    m_size = kept;
    m_pump.pumpIfDue();
    const qsizetype n = m_file.read(m_data.get() + kept, BlockSize, &m_pump);
    m_size += n;
    return n > 0;
}

// scanArchive() and extractMember() in one pass: a cursor finds the separators while a stream
// takes each member's bytes, both over one window of the archive. The stream stands at most a
// separator's partial match behind the cursor, or, past members of length -1, ahead of it.
class OnePassExtraction
{
public:
    OnePassExtraction(ByteFile& archive, const KeySource& key, EventPump& pump, MemberSink& sink)
        : m_window(archive, pump), m_archive(archive), m_key(key), m_pump(pump), m_sink(sink)
    {
    }
    qint64 run();

private:
    qint64 cursor() const { return m_matcher.position(); }
    // Hands on bytes of the member from m_stream up to end, at most a block; false when the key
    // is empty, and nothing was handed on.
    bool handOn(qint64 end, PumpedTransform& transform);

    ForwardWindow m_window;
    SeparatorMatcher m_matcher;
    ByteFile& m_archive;
    const KeySource& m_key;
    EventPump& m_pump;
    MemberSink& m_sink;
    BlockBuffer m_copy;

    qint64 m_member = 1;
    qint64 m_stream = 0; // the archive byte the member's stream takes next
    bool m_begun = false;
};

bool OnePassExtraction::handOn(qint64 end, PumpedTransform& transform)
{
    // Bytes the cursor has examined are decoded where they lie; those it has yet to examine
    // must stay as read, so they are decoded in a copy.
    char* data = m_window.at(m_stream);
    qint64 size = std::min(end, m_window.end()) - m_stream;
    if (m_stream < cursor()) {
        size = std::min(size, cursor() - m_stream);
    } else {
        size = std::min<qint64>(size, BlockSize);
        std::memcpy(m_copy.data(), data, std::size_t(size));
        data = m_copy.data();
    }
    transform.pumpAndReadKey();
    try {
        transform.apply(data, qsizetype(size));
    } catch (const EmptyKeyError&) {
        return false;
    }
    if (!m_begun) {
        m_sink.begin(m_member);
        m_begun = true;
    }
    m_sink.write(data, qsizetype(size));
    m_stream += size;
    return true;
}

qint64 OnePassExtraction::run()
{
    qint64 slot = 0; // slot[m] of the member m being read
    for (;; ++m_member) {
        PumpedTransform transform(Direction::Decode, m_key, m_pump);
        const qint64 first = m_stream;
        std::optional<qint64> nextSlot; // slot[m + 1], once found
        bool firstReached = m_member == 1;
        bool keyMissing = false;
        m_begun = false;
        for (;;) {
            // As in extractMember(): the member's bytes as far as they are certain.
            const qint64 length =
                nextSlot ? *nextSlot - slot - SeparatorSize : cursor() - m_matcher.partial() - slot;
            const bool wantsBytes = !keyMissing && m_stream < first + length;
            if (wantsBytes && m_stream < m_window.end()) {
                keyMissing = !handOn(first + length, transform);
                continue;
            }
            if (nextSlot) {
                // The member exists: extractMember() would have passed over the five bytes
                // before it, which must exist.
                if (!firstReached && m_window.end() >= first)
                    firstReached = true;
                if (firstReached && keyMissing)
                    throw EmptyKeyError();
                if (firstReached && !wantsBytes)
                    break;
            } else if (cursor() < m_window.end()) {
                const auto step = m_matcher.next(m_window.at(cursor()), m_window.end() - cursor());
                if (step.boundary)
                    nextSlot = cursor();
                continue;
            }
            // Bytes past those the cursor and the stream still need are let go.
            const qint64 keepFrom = keyMissing ? cursor() : std::min(cursor(), m_stream);
            if (m_window.readMore(keepFrom))
                continue;
            if (!nextSlot) {
                // No separator follows: these bytes belong to no member.
                if (m_begun)
                    m_sink.drop(m_member);
                return m_member - 1;
            }
            if (firstReached && !m_begun) {
                m_sink.begin(m_member);
                m_begun = true;
            }
            throw FileError(FileOperation::Read, FileProblem::EndedEarly, m_archive.name());
        }
        if (!m_begun)
            m_sink.begin(m_member);
        m_sink.end(m_member);
        m_stream = first + std::max<qint64>(*nextSlot - slot - SeparatorSize, 0) + SeparatorSize;
        slot = *nextSlot;
    }
}

} // namespace

qint64 extractArchive(ByteFile& archive, const KeySource& key, EventPump& pump, MemberSink& sink)
{
    return OnePassExtraction(archive, key, pump, sink).run();
}

void ArchiveWriter::create(const QString& archivePathText, const QString& sourcePathText)
{
    create(ByteFile::createForWriting(archivePathText, sourcePathText));
}

void ArchiveWriter::create(ByteFile archive)
{
    m_archive = std::move(archive);
    m_matcher = SeparatorMatcher();
}

void ArchiveWriter::writeChecked(const char* data, qsizetype size, bool endsSeparator,
                                 EventPump& pump)
{
    const auto step = m_matcher.next(data, size);
    if (!step.boundary) {
        VEXLOCK_CHECK(!endsSeparator, "the separator was not recognised");
        m_archive.write(data, size, &pump);
        return;
    }
    if (endsSeparator && step.consumed == size) {
        m_archive.write(data, size, &pump);
        return;
    }
    throw ArchiveMemberError(endsSeparator ? MemberProblem::MovesSeparator
                                           : MemberProblem::HoldsSeparator);
}

void ArchiveWriter::appendMember(ByteFile& source, const QByteArray& key, EventPump& pump)
{
    if (!m_archive.isOpen())
        throw FileError(FileOperation::Write, FileProblem::Closed);
    // The archive ends here on a complete member (or is empty).
    const SeparatorMatcher complete = m_matcher;
    try {
        transformStream(
            source, Direction::Encode, [&key] { return key; }, pump,
            [this, &pump](const char* data, qsizetype size) {
                writeChecked(data, size, false, pump);
            });
        writeChecked(Separator, SeparatorSize, true, pump);
    } catch (const ArchiveMemberError&) {
        cutBackTo(complete);
        throw;
    } catch (const StepStopped&) {
        // Stopped by its window alone: the members written keep their key.
        cutBackTo(complete);
        throw;
    } catch (...) {
        // A member without its separator ends the archive; readers ignore its bytes.
        m_archive = ByteFile();
        throw;
    }
}

void ArchiveWriter::cutBackTo(const SeparatorMatcher& complete)
{
    // Without the cut member's bytes the archive reads as the members before it, and can take
    // another member or be finished.
    try {
        m_archive.truncate(complete.position());
        m_matcher = complete;
    } catch (const FileError&) {
        m_archive = ByteFile();
    }
}

void ArchiveWriter::finish()
{
    m_archive.close();
}

qint64 ArchiveReader::scan(const QString& archivePathText, EventPump& pump)
{
    m_table = scanArchive(archivePathText, pump);
    return m_table.count();
}

qint64 ArchiveReader::scan(ByteFile& archive, EventPump& pump)
{
    m_table = scanArchive(archive, pump);
    return m_table.count();
}

void ArchiveReader::open(const QString& archivePathText)
{
    open(ByteFile::openForReading(archivePathText));
}

void ArchiveReader::open(ByteFile archive)
{
    requireRegular(archive);
    m_archive = std::move(archive);
    // Extraction starts again from member 1.
    m_table = BoundaryTable(m_table.count());
}

bool ArchiveReader::extractMember(qint64 m, const KeySource& key, EventPump& pump, ByteFile& output)
{
    if (!m_archive.isOpen())
        throw FileError(FileOperation::Read, FileProblem::Closed);
    if (m != m_table.nextMember())
        throw InternalError("archive members are extracted in order");
    try {
        return Vexlock::extractMember(m_archive, m_table, m, key, pump, output);
    } catch (...) {
        // The stream no longer stands at a member, so no later member can be read.
        m_archive = ByteFile();
        throw;
    }
}

void ArchiveReader::close()
{
    m_archive.close();
}

} // namespace Vexlock
