#include "archive/container.h"

#include <bit>
#include <cstring>
#include <memory>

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
        return reinterpret_cast<Lanes16>(v == (Lanes16{} + (unsigned char)c));
    };
    return same(load(p), Separator[0]) & same(load(p + 1), Separator[1]) &
           same(load(p + 2), Separator[2]) & same(load(p + 3), Separator[3]) &
           same(load(p + 4), Separator[4]);
}

// Lane k is all ones when p + k and p + k + 4 both hold a '|', as a separator starting there
// would. Reads Lanes + 4 bytes.
Lanes16 barsAround(const unsigned char* p)
{
    const Lanes16 bar = Lanes16{} + (unsigned char)Separator[0];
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
    while (size - i >= 4 * Lanes + SeparatorSize - 1) {
        if (any(barsAround(bytes + i) | barsAround(bytes + i + Lanes) |
                barsAround(bytes + i + 2 * Lanes) | barsAround(bytes + i + 3 * Lanes))) {
            for (qsizetype q = i; q < i + 4 * Lanes; q += Lanes) {
                const Lanes16 found = separatorStarts(bytes + q);
                if (any(found))
                    return matchAt(q + firstLane(found));
            }
        }
        i += 4 * Lanes;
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

qint64 BoundaryTable::slot(qint64 j) const
{
    if (j < 1)
        throw std::out_of_range("boundary slot numbers start at 1");
    return j <= qint64(m_slots.size()) ? m_slots[size_t(j - 1)] : 0;
}

qint64 BoundaryTable::memberLength(qint64 m) const
{
    if (!hasMember(m))
        throw std::out_of_range("no such archive member");
    return m_slots[size_t(m)] - m_slots[size_t(m - 1)] - SeparatorSize;
}

BoundaryTable scanArchive(ByteFile& archive, EventPump& pump)
{
    BoundaryTable table;
    SeparatorMatcher matcher;
    const auto block = std::make_unique_for_overwrite<char[]>(size_t(BlockSize));
    for (;;) {
        const qsizetype got = archive.read(block.get(), BlockSize);
        if (got == 0)
            break;
        pump.pumpIfDue();
        for (qsizetype offset = 0; offset < got;) {
            const auto step = matcher.next(block.get() + offset, got - offset);
            offset += step.consumed;
            if (step.boundary)
                table.addBoundary(matcher.position());
        }
    }
    return table;
}

BoundaryTable scanArchive(const QString& archivePathText, EventPump& pump)
{
    ByteFile archive = ByteFile::openForReading(archivePathText);
    BoundaryTable table = scanArchive(archive, pump);
    archive.close();
    return table;
}

bool extractMember(ByteFile& archive, const BoundaryTable& table, qint64 m, const KeySource& key,
                   EventPump& pump, ByteFile& output)
{
    const qint64 length = table.memberLength(m);
    if (length > 0)
        transformStream(archive, output, Direction::Decode, key, pump, length);
    if (!table.hasMember(m + 1))
        return false;
    // Positions follow the table alone; the bytes are not compared with the separator.
    char skipped[SeparatorSize];
    archive.readExactly(skipped, SeparatorSize);
    return true;
}

void ArchiveWriter::create(const QString& archivePathText, const QString& sourcePathText)
{
    m_archive = ByteFile::createForWriting(archivePathText, sourcePathText);
    m_matcher = SeparatorMatcher();
}

void ArchiveWriter::writeChecked(const char* data, qsizetype size, bool endsSeparator)
{
    const auto step = m_matcher.next(data, size);
    if (!step.boundary) {
        if (endsSeparator)
            throw std::logic_error("the separator was not recognised");
        m_archive.write(data, size);
        return;
    }
    if (endsSeparator && step.consumed == size) {
        m_archive.write(data, size);
        return;
    }
    // Keep everything before the byte that would end a false separator.
    m_archive.write(data, step.consumed - 1);
    throw ArchiveMemberError("the member's encoded bytes would read as a separator");
}

void ArchiveWriter::appendMember(ByteFile& source, const QByteArray& key, EventPump& pump)
{
    if (!m_archive.isOpen())
        throw FileError("the archive is not open");
    try {
        transformStream(
            source, Direction::Encode, [&key] { return key; }, pump,
            [this](const char* data, qsizetype size) { writeChecked(data, size, false); });
        writeChecked(Separator, SeparatorSize, true);
    } catch (...) {
        // A member without its separator ends the archive; readers ignore its bytes.
        m_archive = ByteFile();
        throw;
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

void ArchiveReader::open(const QString& archivePathText)
{
    m_archive = ByteFile::openForReading(archivePathText);
    m_nextMember = 1;
}

bool ArchiveReader::extractMember(qint64 m, const KeySource& key, EventPump& pump, ByteFile& output)
{
    if (!m_archive.isOpen())
        throw FileError("the archive is not open");
    // The stream stands at one member only; taking another would decode the wrong bytes.
    if (m != m_nextMember)
        throw std::logic_error("archive members are extracted in order");
    try {
        const bool more = Vexlock::extractMember(m_archive, m_table, m, key, pump, output);
        ++m_nextMember;
        return more;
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
