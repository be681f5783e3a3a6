#pragma once

#include "io/byte_file.h"
#include "io/event_pump.h"
#include "stream/block_loop.h"

#include <memory>
#include <optional>

namespace Vexlock {

// Takes the members of an archive, in order.
class MemberSink
{
public:
    virtual ~MemberSink() = default;
    // Member m begins: its decoded bytes follow through write(). It is certain to be a member
    // only at end(m); drop(m) says that the archive ended before a separator followed them.
    virtual void begin(qint64 m) = 0;
    virtual void write(const char* data, qsizetype size) = 0;
    virtual void end(qint64 m) = 0;
    virtual void drop(qint64 m) = 0;
};

// Reads an archive forward once, from its stream's first byte, member after member, the key
// position counter from 1 for each: member m takes the bytes after slot[m] up to slot[m + 1] - 5
// (none when that is 0 or less), and the five bytes after them are passed over by position
// alone. The end of each member, slot[m + 1], is either given (from a scan's table) or found as
// the bytes go by, each separator exactly where a window of the last five bytes read would see
// it. It holds about a block, and one byte more for every member of OverlappedMemberLength so
// far, by which the members' stream then runs ahead of the separators.
class MemberReader
{
public:
    MemberReader();
    MemberReader(MemberReader&&) noexcept;
    MemberReader& operator=(MemberReader&&) noexcept;
    ~MemberReader();

    // Hands the next member's decoded bytes to sink. With end given, the member ends there and
    // no separator is looked for; an archive that ends before its bytes is a FileError
    // (ChangedSinceScan). Without it, the member ends at the next separator; false when the
    // archive ends first (sink learns drop() if bytes were handed on). An empty key for a member
    // with bytes is an EmptyKeyError, once the member is known to exist.
    bool read(ByteFile& archive, std::optional<qint64> end, const KeySource& key, EventPump& pump,
              MemberSink& sink);
    // Fails unless the five bytes after the last member read are there (ChangedSinceScan).
    void requireSeparatorBytes(ByteFile& archive, EventPump& pump);
    // Once read() found no further separator: the bytes the archive holds after its last one.
    qint64 bytesAfterLastSeparator() const;

private:
    class Engine;
    std::unique_ptr<Engine> m_engine;
};

// Reads an archive forward once from the stream's first byte (a regular file, a pipe or a
// device) and hands its members' decoded bytes to sink, finding each separator as it goes; the
// members, their bytes and the failures are those of a scan and the member by member extraction
// over the same bytes, for any number of members. A member's bytes are handed on as soon as
// they are certain to precede its separator, and those after the last separator are dropped.
// Returns the number of members, 0 for a file without a separator. bytesAfterLast, when given,
// learns how many bytes followed the last separator: an archive cut short, unless 0 (a cut
// right after a separator cannot be told from a shorter archive).
qint64 extractArchive(ByteFile& archive, const KeySource& key, EventPump& pump, MemberSink& sink,
                      qint64* bytesAfterLast = nullptr);

} // namespace Vexlock
