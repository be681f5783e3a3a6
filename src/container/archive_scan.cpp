#include "container/archive_scan.h"

#include "container/separator_matcher.h"
#include "stream/block_loop.h"

namespace Vexlock {

void BoundaryTable::record(qint64 end)
{
    ++m_count;
    // Slot 1 holds 0; slot m_count + 1 the end of this separator.
    if (m_count < Slots)
        m_slots[std::size_t(m_count)] = end;
}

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

} // namespace Vexlock
