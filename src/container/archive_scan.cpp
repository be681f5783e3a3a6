/*
 * Finds each separator in an archive and records where it ends in a BoundaryTable. The path form
 * opens, scans and closes the file; the open form reads by position from byte 0, refusing a file
 * that is not regular.
 */
#include "container/archive_scan.h"

#include "container/separator_matcher.h"
#include "stream/block_loop.h"

namespace Vexlock {

void requireRegularArchive(const ByteFile& archive)
{
    if (!archive.isRegular())
        throw FileError(FileOperation::Read, FileProblem::NotRegular, archive.name());
}

BoundaryTable scanArchive(ByteFile& archive, EventPump& pump,
                          const std::function<void(qint64 end)>& boundary)
{
    requireRegularArchive(archive);
    SeparatorMatcher matcher;
    BlockBuffer block;
    char* const data = block.data();
    BoundaryTable table;
    // A flood of separators ends one every four bytes: each costs a step of the matcher alone.
    while (const qsizetype size = archive.readAt(matcher.position(), data, BlockSize)) {
        pump.pumpIfDue();
        for (qsizetype done = 0; done < size;) {
            // next() returns right after a separator, so one block can take several steps.
            const auto step = matcher.next(data + done, size - done);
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

} // namespace Vexlock
