#pragma once

#include "io/byte_file.h"
#include "io/event_pump.h"
#include "stream/block_loop.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace Vexlock {

// An archive is its members, each followed by the separator "|end|". Nothing else is stored.
// The writer names the separator bytes X1..X5 and writes them from X5 down to X1.
constexpr char X1 = 0x7C;
constexpr char X2 = 0x64;
constexpr char X3 = 0x6E;
constexpr char X4 = 0x65;
constexpr char X5 = 0x7C;
constexpr int SeparatorSize = 5;
// In file order.
constexpr char Separator[SeparatorSize] = {X5, X4, X3, X2, X1};

// Why a member cannot go into the archive under its key. It words nothing; each front end words it.
enum class MemberProblem
{
    HoldsSeparator, // its encoded bytes read as a separator: a reader would split it
    MovesSeparator, // its last encoded bytes and the separator after them read as a separator
                    // that ends early: a reader would cut it short
};

// A member whose encoded bytes would make a reader see a separator where none was written.
class ArchiveMemberError : public std::exception
{
public:
    explicit ArchiveMemberError(MemberProblem problem) : m_problem(problem) {}
    MemberProblem problem() const { return m_problem; }
    // For debugging only: English and unworded.
    const char* what() const noexcept override
    {
        return m_problem == MemberProblem::HoldsSeparator
                   ? "the member's encoded bytes hold a separator"
                   : "the member's last encoded bytes move its separator";
    }

private:
    MemberProblem m_problem;
};

// Finds the ends of separators in bytes fed in pieces of any size, exactly where a window of the
// last five bytes read would see them: overlaps count ("|end|end|" ends two separators).
class SeparatorMatcher
{
public:
    struct Step
    {
        qsizetype consumed = 0; // bytes of data taken
        bool boundary = false;  // whether the last byte taken ends a separator
    };

    // Takes data up to and including the first byte that ends a separator, or all of it.
    // bars, when given, marks the '|' bytes of data (bit i % 64 of word i / 64 for byte i).
    Step next(const char* data, qsizetype size, const quint64* bars = nullptr);
    // Bytes taken so far: after a boundary, the 1-based position of the separator's last byte.
    qint64 position() const { return m_position; }
    // How many of the latest bytes could be the start of a separator, 0..4: the next separator
    // ends at position() + 5 - partial() at the earliest.
    int partial() const { return m_matched; }

private:
    qint64 m_position = 0;
    int m_matched = 0; // how many leading separator bytes the latest bytes form, 0..4
};

// Where the members of a scanned archive lie: slot 1 holds 0, slot j (2..100) the end of the
// (j - 1)-th separator (the number of archive bytes up to and including its last byte), and
// member m takes the bytes after slot[m] up to slot[m + 1] - 5. The table holds 99 boundaries,
// so a reader restores 99 members at most; the scan counts the separators past them too.
class BoundaryTable
{
public:
    static constexpr qint64 Slots = 100;
    static constexpr qint64 MaxMembers = Slots - 1;

    // Number of separators the scan found.
    qint64 count() const { return m_count; }
    // Member m (1-based) exists when its separator was found and the table holds its end.
    bool hasMember(qint64 m) const { return m >= 1 && m <= std::min(m_count, MaxMembers); }
    // Slot j (1-based); 0 past the last boundary recorded.
    qint64 slot(qint64 j) const { return j >= 1 && j <= Slots ? m_slots[std::size_t(j - 1)] : 0; }
    // The scan found a separator ending at end; recorded while there is room.
    void record(qint64 end);

private:
    std::array<qint64, Slots> m_slots{};
    qint64 m_count = 0;
};

// An archive with more separators than the boundary table can hold: its members past the
// table cannot be restored from it.
class TooManyMembersError : public std::runtime_error
{
public:
    TooManyMembersError() : std::runtime_error("the archive has more members than a reader holds")
    {
    }
};

// Reads the archive once to its end and fills the table; closes it again. A file without a
// separator, an empty one included, gives an empty table. The archive must be a regular file,
// which can be read a second time: a pipe or a device fails at once.
// boundary, when given, learns the end of each separator in turn, past the table's too.
BoundaryTable scanArchive(const QString& archivePathText, EventPump& pump,
                          const std::function<void(qint64 end)>& boundary = {});
// The same over an open archive, from its first byte, at a position of its own: the file's
// stream stays where it stood.
BoundaryTable scanArchive(ByteFile& archive, EventPump& pump,
                          const std::function<void(qint64 end)>& boundary = {});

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
// it. It holds about a block, and one byte more for every member of length -1 so far, by which
// the members' stream then runs ahead of the separators.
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

// Writes one archive, member by member, into a file it keeps open until finish(). It checks
// every byte it writes so that a reader will find the separators exactly where it wrote them.
class ArchiveWriter
{
public:
    // Creates the archive, or empties it. Fails, touching nothing, when it is the file named
    // by sourcePathText, the file about to be read into it.
    void create(const QString& archivePathText, const QString& sourcePathText);
    // Writes into an archive already open for writing and empty, a memory device say.
    void create(ByteFile archive);
    bool isOpen() const { return m_archive.isOpen(); }

    // Encodes the source with key (the key position counter starting at 1) into the archive,
    // then writes the separator. Throws ArchiveMemberError for a member a reader would split
    // or shift, and StepStopped when the pump's step alone was stopped: the archive is then cut
    // back to the end of its last complete member and stays open for another member or the
    // finish (unless it cannot be cut, a pipe say: then it is closed). On any other failure the
    // archive is closed and keeps the bytes written so far.
    void appendMember(ByteFile& source, const QByteArray& key, EventPump& pump);

    // Puts the archive on the disk (its name in its folder too, for one create() made) and
    // closes it; fails when syncing or closing does, and the archive is closed either way.
    void finish();
    // Hands the archive back open, for a caller that finishes it its own way (syncs it, renames
    // it into place).
    ByteFile release() { return std::move(m_archive); }

private:
    // Fails before the byte that would end a separator, unless endsSeparator and it is the last.
    // bars, when given, marks the '|' bytes of data.
    void writeChecked(const char* data, qsizetype size, const quint64* bars, bool endsSeparator,
                      EventPump& pump);
    // Truncates the archive to where it ended on a complete member, or closes it.
    void cutBackTo(const SeparatorMatcher& complete);

    ByteFile m_archive;
    SeparatorMatcher m_matcher; // over every byte written
};

// Restores the members of one archive: scan once, then extract member 1, 2, ... in turn from
// one stream read forward.
class ArchiveReader
{
public:
    // Returns the number of separators found.
    qint64 scan(const QString& archivePathText, EventPump& pump);
    // The same over an open archive, from its first byte; it stays open.
    qint64 scan(ByteFile& archive, EventPump& pump);
    const BoundaryTable& table() const { return m_table; }

    // Opens the archive for extraction, from its first byte. Call it after the first output file
    // has been created, so that creating the output cannot empty the archive. Fails for a file
    // that is not regular.
    void open(const QString& archivePathText);
    // Extracts from an archive opened for reading, a memory device say.
    void open(ByteFile archive);
    bool isOpen() const { return m_archive.isOpen(); }

    // Decodes member m, at which the stream stands, into output: the positions come from the
    // scan's table alone. Then, if member m + 1 exists, passes over the five bytes after it.
    // Returns whether member m + 1 exists. Members are taken in order, 1 first. An archive that
    // ends early is a FileError, after the member's bytes read before its end have been written;
    // after member 99 of an archive with more separators, a TooManyMembersError. A failure
    // closes the archive: the stream then stands at no member.
    bool extractMember(qint64 m, const KeySource& key, EventPump& pump, ByteFile& output);
    // The member that extraction takes next.
    qint64 nextMember() const { return m_nextMember; }
    // Fails when closing does.
    void close();

private:
    BoundaryTable m_table;
    ByteFile m_archive;
    MemberReader m_reader;
    qint64 m_nextMember = 1;
};

} // namespace Vexlock
