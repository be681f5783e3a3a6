#pragma once

#include "io/byte_file.h"
#include "io/event_pump.h"
#include "cipher/stream_transform.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>
#include <vector>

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

// A member whose encoded bytes would make a reader see a separator where none was written.
// The archive then holds the bytes before the one that would complete the false separator.
class ArchiveMemberError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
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
    Step next(const char* data, qsizetype size);
    // Bytes taken so far: after a boundary, the 1-based position of the separator's last byte.
    qint64 position() const { return m_position; }

private:
    qint64 m_position = 0;
    int m_matched = 0; // how many leading separator bytes the latest bytes form, 0..4
};

// Where the members of a scanned archive lie. Slot 1 holds 0, slot j + 1 the end of the j-th
// separator (the number of archive bytes up to and including its last byte). It grows with the
// archive, so every member stays reachable however many there are.
class BoundaryTable
{
public:
    BoundaryTable() : m_slots{0} {}

    void addBoundary(qint64 position) { m_slots.push_back(position); }
    // Number of separators found, which is the number of members.
    qint64 count() const { return qint64(m_slots.size()) - 1; }
    // Slot j (1-based), or 0 past the last boundary.
    qint64 slot(qint64 j) const;
    // Member m (1-based) exists when its separator was found.
    bool hasMember(qint64 m) const { return m >= 1 && m <= count(); }
    // slot[m + 1] - slot[m] - 5; negative when two separators overlap.
    qint64 memberLength(qint64 m) const;

private:
    std::vector<qint64> m_slots;
};

// Reads the archive once to its end and records every separator; closes it again.
// A file without a separator, an empty one included, gives an empty table.
BoundaryTable scanArchive(const QString& archivePathText, EventPump& pump);
// The same over an open stream, from where it stands to its end.
BoundaryTable scanArchive(ByteFile& archive, EventPump& pump);

// Decodes member m from the stream, which stands at its first byte, into output: exactly
// memberLength(m) bytes, nothing when that is 0 or less. Then, if member m + 1 exists, passes
// over the five separator bytes by position alone. Returns whether member m + 1 exists.
// A read past the end of the archive is a FileError.
bool extractMember(ByteFile& archive, const BoundaryTable& table, qint64 m, const KeySource& key,
                   EventPump& pump, ByteFile& output);

// Writes one archive, member by member, into a file it keeps open until finish(). It checks
// every byte it writes so that a reader will find the separators exactly where it wrote them.
class ArchiveWriter
{
public:
    // Creates the archive, or empties it. Fails, touching nothing, when it is the file named
    // by sourcePathText, the file about to be read into it.
    void create(const QString& archivePathText, const QString& sourcePathText);
    bool isOpen() const { return m_archive.isOpen(); }

    // Encodes the source with key (the key position counter starting at 1) into the archive,
    // then writes the separator. Throws ArchiveMemberError for a member a reader would split
    // or shift. On any failure the archive is closed and keeps the bytes written so far.
    void appendMember(ByteFile& source, const QByteArray& key, EventPump& pump);

    // Closes the archive; fails when closing does.
    void finish();

private:
    // Fails before the byte that would end a separator, unless endsSeparator and it is the last.
    void writeChecked(const char* data, qsizetype size, bool endsSeparator);

    ByteFile m_archive;
    SeparatorMatcher m_matcher;
};

// Restores the members of one archive: scan once, then extract member 1, 2, ... in turn from
// one stream read forward.
class ArchiveReader
{
public:
    // Returns the number of separators found.
    qint64 scan(const QString& archivePathText, EventPump& pump);
    const BoundaryTable& table() const { return m_table; }

    // Opens the archive for extraction, from its first byte. Call it after the first output file
    // has been created, so that creating the output cannot empty the archive.
    void open(const QString& archivePathText);
    bool isOpen() const { return m_archive.isOpen(); }

    // See extractMember(); members are taken in order starting with 1. A failure closes the
    // archive: the stream then stands at no member.
    bool extractMember(qint64 m, const KeySource& key, EventPump& pump, ByteFile& output);
    // Fails when closing does.
    void close();

private:
    BoundaryTable m_table;
    ByteFile m_archive;
    qint64 m_nextMember = 1;
};

} // namespace Vexlock
