#include "container/archive_writer.h"

#include "io/internal_error.h"
#include "stream/block_loop.h"

namespace Vexlock {

void ArchiveWriter::create(const QString& archivePathText, const QString& sourcePathText)
{
    create(ByteFile::createForWriting(archivePathText, sourcePathText));
}

void ArchiveWriter::create(ByteFile archive)
{
    m_archive = std::move(archive);
    m_matcher = SeparatorMatcher();
}

void ArchiveWriter::writeChecked(const char* data, qsizetype size, const quint64* bars,
                                 bool endsSeparator, EventPump& pump)
{
    const auto step = m_matcher.next(data, size, bars);
    if (!step.boundary) {
        VEXLOCK_CHECK(!endsSeparator, "the separator was not recognised");
        m_archive.write(data, size, &pump);
        return;
    }
    if (endsSeparator && step.consumed == size) {
        m_archive.write(data, size, &pump);
        return;
    }
    throw ArchiveMemberError(endsSeparator ? MemberProblem::MovesSeparator
                                           : MemberProblem::HoldsSeparator);
}

void ArchiveWriter::appendMember(ByteFile& source, const QByteArray& key, EventPump& pump)
{
    if (!m_archive.isOpen())
        throw FileError(FileOperation::Write, FileProblem::Closed);
    // The archive ends here on a complete member (or is empty).
    const SeparatorMatcher complete = m_matcher;
    try {
        // The separator's first byte is marked as the bytes are encoded, for the check.
        transformStream(
            source, Direction::Encode, [&key] { return key; }, pump, Separator[0],
            [this, &pump](const char* data, qsizetype size, const quint64* bars) {
                writeChecked(data, size, bars, false, pump);
            });
        writeChecked(Separator, SeparatorSize, nullptr, true, pump);
    } catch (const ArchiveMemberError&) {
        cutBackTo(complete);
        throw;
    } catch (const StepStopped&) {
        // Stopped by its window alone: the members written keep their key.
        cutBackTo(complete);
        throw;
    } catch (...) {
        // A member without its separator ends the archive; readers ignore its bytes.
        m_archive = ByteFile();
        throw;
    }
}

void ArchiveWriter::cutBackTo(const SeparatorMatcher& complete)
{
    // Without the cut member's bytes the archive reads as the members before it, and can take
    // another member or be finished.
    try {
        m_archive.truncate(complete.position());
        m_matcher = complete;
    } catch (const FileError&) {
        m_archive = ByteFile();
    }
}

void ArchiveWriter::finish()
{
    // Closed whatever happens: a step that failed here cannot write to it any more.
    ByteFile archive = std::move(m_archive);
    archive.sync();
    archive.close();
}

} // namespace Vexlock
