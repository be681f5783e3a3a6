#pragma once

#include "container/archive_scan.h"
#include "container/format.h"
#include "container/member_reader.h"
#include "io/byte_file.h"
#include "io/event_pump.h"
#include "stream/block_loop.h"

#include <QString>

namespace Vexlock {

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
