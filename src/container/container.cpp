#include "container/container.h"

#include <bit>
#include <cstring>
#include <limits>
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

// Bits bit to bit + 63 of the marks.
quint64 markWord(const quint64* marks, qsizetype bit)
{
    const qsizetype word = bit / 64;
    const int shift = int(bit % 64);
    return shift == 0 ? marks[word] : marks[word] >> shift | marks[word + 1] << (64 - shift);
}

// Whether a separator could start at one of the 64 bytes of here: a '|' with another four bytes
// on, next holding the bytes after them.
inline quint64 pairedBars(quint64 here, quint64 next)
{
    return here & ((here >> 4) | (next << 60));
}

// From word on, the start of the first sixteen words that may hold a pair of bars, or of the
// fewer than sixteen left before end; the word at end is read, never passed. Most words hold
// no pair.
#if defined(__GNUC__) && defined(__x86_64__)
__attribute__((target_clones("avx2", "default")))
#endif
const quint64*
skipUnpairedWords(const quint64* word, const quint64* end)
{
    typedef quint64 Words __attribute__((vector_size(32)));
    constexpr int Vectors = 4;
    constexpr qsizetype Stride = Vectors * qsizetype(sizeof(Words) / sizeof(quint64));
    for (; end - word >= Stride; word += Stride) {
        Words paired = {};
        for (int v = 0; v < Vectors; ++v) {
            Words here, next;
            std::memcpy(&here, word + v * 4, sizeof here);
            std::memcpy(&next, word + v * 4 + 1, sizeof next);
            paired |= here & ((here >> 4) | (next << 60));
        }
        if ((paired[0] | paired[1] | paired[2] | paired[3]) != 0)
            break;
    }
    return word;
}

// siftAvx2() over '|' marks found already, with the bytes' transform.
qsizetype siftMarked(const quint64* bars, qsizetype i, qsizetype size)
{
    static_assert(SiftStep == 64);
    if (size - i < 2 * SiftStep)
        return i;
    if (i % 64 == 0) {
        // Most searches start at a block's first byte: whole words, sixteen at a time with one
        // branch, since a pair of bars falls in about one word of a thousand.
        const quint64* word = bars + i / 64;
        // The last word that leaves a whole word after it before size.
        const quint64* const end = bars + size / 64 - 1;
        word = skipUnpairedWords(word, end);
        for (; word < end; ++word)
            if (pairedBars(word[0], word[1]))
                break;
        return (word - bars) * 64;
    }
    for (; size - i >= 2 * SiftStep; i += SiftStep)
        if (pairedBars(markWord(bars, i), markWord(bars, i + SiftStep)))
            break;
    return i;
}

} // namespace

SeparatorMatcher::Step SeparatorMatcher::next(const char* data, qsizetype size, const quint64* bars)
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
        i = bars ? siftMarked(bars, i, size) : sift(bytes, i, size);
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

void BoundaryTable::record(qint64 end)
{
    ++m_count;
    // Slot 1 holds 0; slot m_count + 1 the end of this separator.
    if (m_count < Slots)
        m_slots[std::size_t(m_count)] = end;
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
    SeparatorMatcher matcher;
    BlockBuffer block;
    BoundaryTable table;
    while (const qsizetype size = archive.readAt(matcher.position(), block.data(), BlockSize)) {
        pump.pumpIfDue();
        for (qsizetype done = 0; done < size;) {
            const auto step = matcher.next(block.data() + done, size - done);
            done += step.consumed;
            if (!step.boundary)
                continue;
            table.record(matcher.position());
            if (boundary)
                boundary(matcher.position());
        }
    }
    return table;
}

BoundaryTable scanArchive(const QString& archivePathText, EventPump& pump,
                          const std::function<void(qint64 end)>& boundary)
{
    ByteFile archive = ByteFile::openForReading(archivePathText);
    BoundaryTable table = scanArchive(archive, pump, boundary);
    archive.close();
    return table;
}

namespace {

constexpr qsizetype FirstSearchSpan = 512;

// The archive's bytes from some position to the last byte read, read forward once: the search
// for separators and the members' stream each take them at a position of their own.
class ForwardWindow
{
public:
    // Holds the bytes from begin() up to end().
    qint64 end() const { return m_begin + m_size; }
    char* at(qint64 position) { return m_data.get() + (position - m_begin); }
    // Reads the next block, or up to upTo (past end()), keeping the bytes from keepFrom (at most
    // end()) on. False at the end of the file.
    bool readMore(ByteFile& file, EventPump& pump, qint64 keepFrom,
                  qint64 upTo = std::numeric_limits<qint64>::max());

private:
    std::unique_ptr<char[]> m_data;
    qint64 m_capacity = 0;
    qint64 m_begin = 0;
    qint64 m_size = 0;
};

bool ForwardWindow::readMore(ByteFile& file, EventPump& pump, qint64 keepFrom, qint64 upTo)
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
    pump.pumpIfDue();
    const qsizetype n =
        file.read(m_data.get() + kept, qsizetype(std::min<qint64>(BlockSize, upTo - end())), &pump);
    m_size += n;
    return n > 0;
}

} // namespace

// A cursor finds the separators (unless the member's end is given) while a stream takes each
// member's bytes, both over one window of the archive. The stream stands at most a separator's
// partial match behind the cursor, or, past members of length -1, ahead of it.
class MemberReader::Engine
{
public:
    bool read(ByteFile& archive, std::optional<qint64> end, const KeySource& key, EventPump& pump,
              MemberSink& sink);
    void requireSeparatorBytes(ByteFile& archive, EventPump& pump);
    qint64 bytesAfterLastSeparator() const { return m_window.end() - m_slot; }

private:
    // One member being read.
    struct Member
    {
        PumpedTransform transform;
        MemberSink& sink;
        bool searching = true; // its end is found, not given
        bool begun = false;
        // How far one pass decodes ahead: it starts small and doubles while no separator
        // comes, so a short member costs about its own length, not a block.
        qsizetype span = FirstSearchSpan;
    };

    qint64 cursor() const { return m_matcher.position(); }
    // Hands on bytes of the member from m_stream up to end, at most a block; false when the key
    // is empty, and nothing was handed on.
    bool handOn(qint64 end, Member& member);
    // Decodes the block at the cursor while marking its '|' bytes, then searches it with those
    // marks, and hands on the bytes certain to be the member's. The stream stands at the cursor
    // and no end is known yet. False when the key is empty: then nothing was done.
    // ahead is how far the member's stream runs ahead of the member's slot.
    bool searchAndHandOn(qint64 ahead, std::optional<qint64>& nextSlot, Member& member);
    void write(Member& member, const char* data, qsizetype size);

    ForwardWindow m_window;
    SeparatorMatcher m_matcher;
    BlockBuffer m_copy;
    std::unique_ptr<quint64[]> m_bars;

    qint64 m_member = 1;
    qint64 m_slot = 0;   // slot[m] of the member m read next
    qint64 m_stream = 0; // the archive byte the member's stream takes next
};

void MemberReader::Engine::write(Member& member, const char* data, qsizetype size)
{
    if (!member.begun) {
        member.sink.begin(m_member);
        member.begun = true;
    }
    member.sink.write(data, size);
    m_stream += size;
}

bool MemberReader::Engine::handOn(qint64 end, Member& member)
{
    // Bytes the cursor has examined, or that no cursor will, are decoded where they lie; those
    // it has yet to examine must stay as read, so they are decoded in a copy.
    char* data = m_window.at(m_stream);
    qint64 size = std::min(end, m_window.end()) - m_stream;
    if (!member.searching) {
        size = std::min<qint64>(size, BlockSize);
    } else if (m_stream < cursor()) {
        size = std::min(size, cursor() - m_stream);
    } else {
        size = std::min<qint64>(size, BlockSize);
        std::memcpy(m_copy.data(), data, std::size_t(size));
        data = m_copy.data();
    }
    member.transform.pumpAndReadKey();
    try {
        member.transform.apply(data, qsizetype(size));
    } catch (const EmptyKeyError&) {
        return false;
    }
    write(member, data, qsizetype(size));
    return true;
}

bool MemberReader::Engine::searchAndHandOn(qint64 ahead, std::optional<qint64>& nextSlot,
                                           Member& member)
{
    const qint64 from = cursor();
    const qsizetype size = qsizetype(std::min<qint64>(m_window.end() - from, member.span));
    if (!m_bars)
        m_bars = std::make_unique_for_overwrite<quint64[]>(std::size_t(BlockMarkWords));
    member.transform.pumpAndReadKey();
    try {
        member.transform.apply(m_window.at(from), m_copy.data(), size, Separator[0], m_bars.get());
    } catch (const EmptyKeyError&) {
        return false;
    }
    const auto step = m_matcher.next(m_window.at(from), size, m_bars.get());
    if (step.boundary)
        nextSlot = cursor();
    else
        member.span = std::min<qsizetype>(member.span * 2, BlockSize);
    // The member's bytes end where its separator begins, or could begin at the earliest.
    const qint64 certainEnd =
        ahead + (step.boundary ? cursor() - SeparatorSize : cursor() - m_matcher.partial());
    const qsizetype certain = qsizetype(std::clamp<qint64>(certainEnd - from, 0, size));
    // The rest was decoded as though the member went on: it is decoded again once known.
    member.transform.rewind(size - certain);
    if (certain > 0)
        write(member, m_copy.data(), certain);
    return true;
}

bool MemberReader::Engine::read(ByteFile& archive, std::optional<qint64> end, const KeySource& key,
                                EventPump& pump, MemberSink& sink)
{
    Member member{PumpedTransform(Direction::Decode, key, pump), sink, !end};
    const qint64 first = m_stream;
    std::optional<qint64> nextSlot = end; // slot[m + 1], once found
    bool firstReached = m_member == 1;
    bool keyMissing = false;
    for (;;) {
        // The member's bytes as far as they are certain: up to its end once that is known,
        // before that up to where its separator could begin at the earliest.
        const qint64 length =
            nextSlot ? *nextSlot - m_slot - SeparatorSize : cursor() - m_matcher.partial() - m_slot;
        const bool wantsBytes = !keyMissing && m_stream < first + length;
        if (wantsBytes && m_stream < m_window.end()) {
            keyMissing = !handOn(first + length, member);
            continue;
        }
        if (nextSlot) {
            // The member exists: the five bytes before it, passed over after the member before,
            // must exist.
            if (!firstReached && m_window.end() >= first)
                firstReached = true;
            if (firstReached && keyMissing)
                throw EmptyKeyError();
            if (firstReached && !wantsBytes)
                break;
        } else if (cursor() < m_window.end()) {
            // Most blocks: the search and the member's bytes in one pass.
            // Under an empty key the bytes are searched alone: the member may have none.
            if (!keyMissing && m_stream == cursor() &&
                searchAndHandOn(first - m_slot, nextSlot, member))
                continue;
            const auto step = m_matcher.next(m_window.at(cursor()), m_window.end() - cursor());
            if (step.boundary)
                nextSlot = cursor();
            continue;
        }
        // Bytes past those the cursor and the stream still need are let go.
        const qint64 keepFrom = !member.searching ? m_stream
                                : keyMissing      ? cursor()
                                                  : std::min(cursor(), m_stream);
        // A member whose end is given is read no further than that end, so that an archive cut
        // short after its scan fails in the member that is cut, never later.
        const qint64 upTo = member.searching ? std::numeric_limits<qint64>::max()
                                             : first + std::max<qint64>(length, 0);
        if (m_window.readMore(archive, pump, keepFrom, upTo))
            continue;
        if (!nextSlot) {
            // No separator follows: these bytes belong to no member.
            if (member.begun)
                sink.drop(m_member);
            return false;
        }
        if (firstReached && !member.begun) {
            sink.begin(m_member);
            member.begun = true;
        }
        throw FileError(FileOperation::Read,
                        member.searching ? FileProblem::EndedEarly : FileProblem::ChangedSinceScan,
                        archive.name());
    }
    if (!member.begun)
        sink.begin(m_member);
    sink.end(m_member);
    // Past the member's bytes and the five after them; the cursor, if it searched, stands
    // there already, or behind, past members of length -1.
    m_stream = first + std::max<qint64>(*nextSlot - m_slot - SeparatorSize, 0) + SeparatorSize;
    m_slot = *nextSlot;
    ++m_member;
    return true;
}

void MemberReader::Engine::requireSeparatorBytes(ByteFile& archive, EventPump& pump)
{
    while (m_window.end() < m_stream)
        if (!m_window.readMore(archive, pump, std::min(m_stream, m_window.end()), m_stream))
            throw FileError(FileOperation::Read, FileProblem::ChangedSinceScan, archive.name());
}

MemberReader::MemberReader() : m_engine(std::make_unique<Engine>()) {}
MemberReader::MemberReader(MemberReader&&) noexcept = default;
MemberReader& MemberReader::operator=(MemberReader&&) noexcept = default;
MemberReader::~MemberReader() = default;

bool MemberReader::read(ByteFile& archive, std::optional<qint64> end, const KeySource& key,
                        EventPump& pump, MemberSink& sink)
{
    return m_engine->read(archive, end, key, pump, sink);
}

void MemberReader::requireSeparatorBytes(ByteFile& archive, EventPump& pump)
{
    m_engine->requireSeparatorBytes(archive, pump);
}

qint64 MemberReader::bytesAfterLastSeparator() const
{
    return m_engine->bytesAfterLastSeparator();
}

qint64 extractArchive(ByteFile& archive, const KeySource& key, EventPump& pump, MemberSink& sink,
                      qint64* bytesAfterLast)
{
    MemberReader reader;
    qint64 count = 0;
    while (reader.read(archive, std::nullopt, key, pump, sink))
        ++count;
    if (bytesAfterLast)
        *bytesAfterLast = reader.bytesAfterLastSeparator();
    return count;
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

void ArchiveWriter::writeChecked(const char* data, qsizetype size, const quint64* bars,
                                 bool endsSeparator, EventPump& pump)
{
    const auto step = m_matcher.next(data, size, bars);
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
        // The separator's first byte is marked as the bytes are encoded, for the check.
        transformStream(
            source, Direction::Encode, [&key] { return key; }, pump, Separator[0],
            [this, &pump](const char* data, qsizetype size, const quint64* bars) {
                writeChecked(data, size, bars, false, pump);
            });
        writeChecked(Separator, SeparatorSize, nullptr, true, pump);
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
    // Closed whatever happens: a step that failed here cannot write to it any more.
    ByteFile archive = std::move(m_archive);
    archive.sync();
    archive.close();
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
    m_reader = MemberReader();
    m_nextMember = 1;
}

namespace {

// One member into one output file.
class OutputSink : public MemberSink
{
public:
    OutputSink(ByteFile& output, EventPump& pump) : m_output(output), m_pump(pump) {}
    void begin(qint64) override {}
    void write(const char* data, qsizetype size) override { m_output.write(data, size, &m_pump); }
    void end(qint64) override {}
    void drop(qint64) override {}

private:
    ByteFile& m_output;
    EventPump& m_pump;
};

} // namespace

bool ArchiveReader::extractMember(qint64 m, const KeySource& key, EventPump& pump, ByteFile& output)
{
    if (!m_archive.isOpen())
        throw FileError(FileOperation::Read, FileProblem::Closed);
    if (!m_table.hasMember(m))
        throw InternalError("no such archive member");
    // The stream stands at one member only; taking another would decode the wrong bytes.
    if (m != m_nextMember)
        throw InternalError("archive members are extracted in order");
    try {
        OutputSink sink(output, pump);
        m_reader.read(m_archive, m_table.slot(m + 1), key, pump, sink);
        ++m_nextMember;
        if (m_table.hasMember(m + 1)) {
            // Positions follow the table alone; the bytes are not compared with the separator.
            m_reader.requireSeparatorBytes(m_archive, pump);
            return true;
        }
        if (m_table.count() > m)
            throw TooManyMembersError();
        return false;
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
