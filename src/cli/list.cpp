/*
 * Lists an archive's members by reading the archive file twice. A first scan, under a progress
 * display, counts the members. A second pass calls back at each boundary, and each call adds the
 * member's number and size to a buffer that goes to standard output in blocks. Bytes after the
 * last boundary fail the command, but only after the whole listing is printed.
 */
#include "cli/list.h"

#include "cli/failure.h"
#include "cli/language.h"
#include "cli/progress.h"
#include "cli/shared_inputs.h"
#include "cli/source.h"
#include "cli/standard_output.h"
#include "cli/standard_stream.h"
#include "cli/stop_signals.h"
#include "container/archive_reader.h"
#include "io/event_pump.h"

#include <algorithm>

namespace Vexlock::Cli {

ListCommand::ListCommand()
    : Command("list",
              QT_TRANSLATE_NOOP("VexlockCli", "Prints the number of members, then a line "
                                              "\"number<TAB>size\" for each."),
              {{QT_TRANSLATE_NOOP("VexlockCli", "ARCHIVE"),
                QT_TRANSLATE_NOOP("VexlockCli", "The archive to list.")}})
{
}

// files()[0] is the ARCHIVE argument. A '-' is refused here, at parsing, because run() needs a
// file that can be opened a second time.
void ListCommand::takeOwn(const ParsedLine& line)
{
    // The archive is scanned, then read again.
    if (isStandardStream(line.files()[0]))
        throw UsageError(UsageProblem::CommandNeedsFile, word());
    m_archive = line.files()[0];
}

void ListCommand::run()
{
    // Refuses an archive that is also the password file or the password record. The check comes
    // before gate().open() and before any byte of the archive is read.
    refuseSharedInputs({m_archive}, {gate().passwordFile(), gate().record()});
    gate().open();
    EventPump pump;
    ArchiveReader reader;
    qint64 count = 0;
    try {
        ProgressShown progress(Tr::tr("Finding members"), sizeToRead(m_archive));
        count = reader.scan(m_archive, pump);
    } catch (const FileError& e) {
        throw StepFailure(StepProblem::File, e);
    }
    // A stop requested during the scan ends the command here, before anything is printed.
    throwIfStopped();
    // Zero members is worded as a file holding no separator, so nothing is listed for it.
    if (count == 0)
        throw StepFailure(StepProblem::NoArchive, m_archive);

    QByteArray text = QByteArray::number(count) + '\n';
    // A second pass finds the boundaries again, so a list of millions of members never has
    // to be held whole.
    qint64 member = 0;
    qint64 previousEnd = 0;
    const auto boundary = [&](qint64 end) {
        ++member;
        // end is taken as the offset just past a member's separator, so the size is the distance
        // from the previous end less the separator. A result below zero is printed as 0.
        const qint64 length = end - previousEnd - SeparatorSize;
        previousEnd = end;
        text += QByteArray::number(member) + '\t' +
                QByteArray::number(std::max<qint64>(0, length)) + '\n';
        // Flushing once text reaches BlockSize keeps the buffer near one block, however many
        // members there are.
        if (text.size() >= BlockSize) {
            writeStandardOutput(text);
            text.clear();
        }
    };
    try {
        scanArchive(m_archive, pump, boundary);
    } catch (const FileError& e) {
        throw StepFailure(StepProblem::File, e);
    }
    writeStandardOutput(text);
    // The whole members are listed; the bytes after them are an archive cut short.
    const qint64 size = sizeToRead(m_archive);
    // If the last boundary ends at 900 and the file holds 1000 bytes, the 100 trailing bytes fail
    // the command. The failure names member, the last whole member, and the listing already
    // written stays on standard output.
    if (size > previousEnd)
        throw archiveEndsEarly(m_archive, member, size - previousEnd);
}

} // namespace Vexlock::Cli
