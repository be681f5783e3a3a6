#include "container/member_reader.h"

#include "container/format.h"
#include "container/forward_window.h"
#include "container/separator_matcher.h"
#include "io/internal_error.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace Vexlock {

namespace {

constexpr qsizetype FirstSearchSpan = 512;

} // namespace

// A cursor finds the separators (unless the member's end is given) while a stream takes each
// member's bytes, both over one window of the archive. The stream stands at most a separator's
// partial match behind the cursor, or, past members of OverlappedMemberLength, ahead of it.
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
        qint64 first;              // the archive byte its stream starts at
        std::optional<qint64> end; // slot[m + 1], given or once found
        bool searching;            // its end is found, not given
        // Whether the five bytes passed over before it were there (member 1 has none).
        bool firstReached;
        bool keyMissing = false;
        bool begun = false;
        // How far one pass decodes ahead: it starts small and doubles while no separator
        // comes, so a short member costs about its own length, not a block.
        qsizetype span = FirstSearchSpan;
    };

    qint64 cursor() const { return m_matcher.position(); }
    // The member's length as far as it is certain: up to its end once that is known, before
    // that up to where its separator could end at the earliest.
    qint64 certainLength(const Member& member) const
    {
        return memberLength(m_slot, member.end ? *member.end
                                               : cursor() + SeparatorSize - m_matcher.partial());
    }
    // Hands on bytes of the member from m_stream up to end, at most a block; false when the key
    // is empty, and nothing was handed on.
    bool handOn(qint64 end, Member& member);
    // Searches the bytes at the cursor for the member's end, handing on its bytes in the same
    // pass where it can.
    void search(Member& member);
    // Decodes the block at the cursor while marking its '|' bytes, then searches it with those
    // marks, and hands on the bytes certain to be the member's. The stream stands at the cursor
    // and no end is known yet. False when the key is empty: then nothing was done.
    bool searchAndHandOn(Member& member);
    // Whether the member, whose end is known, is read: its bytes handed on and the five bytes
    // before it there. Fails once it is known to exist, with bytes, under an empty key.
    bool complete(Member& member, bool wantsBytes);
    // Bytes before this the cursor and the stream no longer need.
    qint64 keepFrom(const Member& member) const;
    // The archive ended: false when no separator followed the bytes read, else a FileError.
    bool endOfArchive(const ByteFile& archive, Member& member);
    void begin(Member& member);
    void write(Member& member, const char* data, qsizetype size);
    // Past the member read and the five bytes after it.
    void finish(Member& member);

    ForwardWindow m_window;
    SeparatorMatcher m_matcher;
    BlockBuffer m_copy;
    std::unique_ptr<quint64[]> m_bars;

    qint64 m_member = 1;
    qint64 m_slot = 0;   // slot[m] of the member m read next
    qint64 m_stream = 0; // the archive byte the member's stream takes next
};

void MemberReader::Engine::begin(Member& member)
{
    if (!member.begun) {
        member.sink.begin(m_member);
        member.begun = true;
    }
}

void MemberReader::Engine::write(Member& member, const char* data, qsizetype size)
{
    begin(member);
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

void MemberReader::Engine::search(Member& member)
{
    // Most blocks: the search and the member's bytes in one pass. Under an empty key the bytes
    // are searched alone: the member may have none.
    if (!member.keyMissing && m_stream == cursor() && searchAndHandOn(member))
        return;
    const auto step = m_matcher.next(m_window.at(cursor()), m_window.end() - cursor());
    if (step.boundary)
        member.end = cursor();
}

bool MemberReader::Engine::searchAndHandOn(Member& member)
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
        member.end = cursor();
    else
        member.span = std::min<qsizetype>(member.span * 2, BlockSize);
    // The member's bytes end where its separator begins, or could begin at the earliest; the
    // member's stream runs ahead of its slot by first - m_slot.
    const qint64 ahead = member.first - m_slot;
    const qint64 certainEnd =
        ahead + (step.boundary ? cursor() - SeparatorSize : cursor() - m_matcher.partial());
    const qsizetype certain = qsizetype(std::clamp<qint64>(certainEnd - from, 0, size));
    // The rest was decoded as though the member went on: it is decoded again once known.
    member.transform.rewind(size - certain);
    if (certain > 0)
        write(member, m_copy.data(), certain);
    return true;
}

bool MemberReader::Engine::complete(Member& member, bool wantsBytes)
{
    // The member exists: the five bytes before it, passed over after the member before, must
    // exist.
    if (!member.firstReached && m_window.end() >= member.first)
        member.firstReached = true;
    if (member.firstReached && member.keyMissing)
        throw EmptyKeyError();
    return member.firstReached && !wantsBytes;
}

qint64 MemberReader::Engine::keepFrom(const Member& member) const
{
    if (!member.searching)
        return m_stream;
    return member.keyMissing ? cursor() : std::min(cursor(), m_stream);
}

bool MemberReader::Engine::endOfArchive(const ByteFile& archive, Member& member)
{
    if (!member.end) {
        // No separator follows: these bytes belong to no member.
        if (member.begun)
            member.sink.drop(m_member);
        return false;
    }
    if (member.firstReached)
        begin(member);
    throw FileError(FileOperation::Read,
                    member.searching ? FileProblem::EndedEarly : FileProblem::ChangedSinceScan,
                    archive.name());
}

void MemberReader::Engine::finish(Member& member)
{
    const qint64 length = memberLength(m_slot, *member.end);
    // Two separators share a '|' at most.
    VEXLOCK_CHECK(length >= OverlappedMemberLength, "separators overlap by more than a byte");
    begin(member);
    member.sink.end(m_member);
    // The cursor, if it searched, stands there already, or behind, past members of
    // OverlappedMemberLength.
    m_stream = member.first + std::max<qint64>(length, 0) + SeparatorSize;
    m_slot = *member.end;
    ++m_member;
}

bool MemberReader::Engine::read(ByteFile& archive, std::optional<qint64> end, const KeySource& key,
                                EventPump& pump, MemberSink& sink)
{
    Member member{.transform = PumpedTransform(Direction::Decode, key, pump),
                  .sink = sink,
                  .first = m_stream,
                  .end = end,
                  .searching = !end,
                  .firstReached = m_member == 1};
    for (;;) {
        const qint64 length = certainLength(member);
        const bool wantsBytes = !member.keyMissing && m_stream < member.first + length;
        if (wantsBytes && m_stream < m_window.end()) {
            member.keyMissing = !handOn(member.first + length, member);
            continue;
        }
        if (member.end) {
            if (complete(member, wantsBytes))
                break;
        } else if (cursor() < m_window.end()) {
            search(member);
            continue;
        }
        // A member whose end is given is read no further than that end, so that an archive cut
        // short after its scan fails in the member that is cut, never later.
        const qint64 upTo = member.searching ? std::numeric_limits<qint64>::max()
                                             : member.first + std::max<qint64>(length, 0);
        if (!m_window.readMore(archive, pump, keepFrom(member), upTo))
            return endOfArchive(archive, member);
    }
    finish(member);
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

} // namespace Vexlock
