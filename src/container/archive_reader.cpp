#include "container/archive_reader.h"

#include "io/internal_error.h"

#include <utility>

namespace Vexlock {

qint64 ArchiveReader::scan(const QString& archivePathText, EventPump& pump)
{
    m_table = scanArchive(archivePathText, pump);
    return m_table.count();
}

qint64 ArchiveReader::scan(ByteFile& archive, EventPump& pump)
{
    m_table = scanArchive(archive, pump);
    return m_table.count();
}

void ArchiveReader::open(const QString& archivePathText)
{
    open(ByteFile::openForReading(archivePathText));
}

void ArchiveReader::open(ByteFile archive)
{
    requireRegularArchive(archive);
    m_archive = std::move(archive);
    // Extraction starts again from member 1.
    m_reader = MemberReader();
    m_nextMember = 1;
}

namespace {

// One member into one output file.
class OutputSink : public MemberSink
{
public:
    OutputSink(ByteFile& output, EventPump& pump) : m_output(output), m_pump(pump) {}
    void begin(qint64) override {}
    void write(const char* data, qsizetype size) override { m_output.write(data, size, &m_pump); }
    void end(qint64) override {}
    void drop(qint64) override {}

private:
    ByteFile& m_output;
    EventPump& m_pump;
};

} // namespace

bool ArchiveReader::extractMember(qint64 m, const KeySource& key, EventPump& pump, ByteFile& output)
{
    if (!m_archive.isOpen())
        throw FileError(FileOperation::Read, FileProblem::Closed);
    if (!m_table.hasMember(m))
        throw InternalError("no such archive member");
    // The stream stands at one member only; taking another would decode the wrong bytes.
    if (m != m_nextMember)
        throw InternalError("archive members are extracted in order");
    try {
        OutputSink sink(output, pump);
        m_reader.read(m_archive, m_table.slot(m + 1), key, pump, sink);
        ++m_nextMember;
        if (m_table.hasMember(m + 1)) {
            // Positions follow the table alone; the bytes are not compared with the separator.
            m_reader.requireSeparatorBytes(m_archive, pump);
            return true;
        }
        if (m_table.count() > m)
            throw TooManyMembersError();
        return false;
    } catch (...) {
        // The stream no longer stands at a member, so no later member can be read.
        m_archive = ByteFile();
        throw;
    }
}

void ArchiveReader::close()
{
    m_archive.close();
}

} // namespace Vexlock
