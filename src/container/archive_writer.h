#pragma once

#include "container/format.h"
#include "container/separator_matcher.h"
#include "io/byte_file.h"
#include "io/event_pump.h"

#include <QByteArray>
#include <QString>

#include <utility>

namespace Vexlock {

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

} // namespace Vexlock
