/*
 * Reads one line, byte by byte for a stream that others read on, or in 4096-byte blocks, where
 * bytes past the line end are dropped. full() decides after each append whether the limit ends the
 * line. m_afterCr carries a CR across calls, so an LF that starts the next read is skipped.
 */
#include "io/first_line.h"

#include "io/byte_file.h"

#include <algorithm>

namespace Vexlock {

bool LineReader::full(QByteArray& line, const ByteFile& file) const
{
    // At exactly the limit, Cut ends the line but Fail reads on, since only a byte past the limit
    // proves the line too long.
    if (line.size() <= m_longest)
        return line.size() == m_longest && m_overlong == Overlong::Cut;
    if (m_overlong == Overlong::Fail)
        throw FileError(FileOperation::Read, FileProblem::LineTooLong, file.name());
    line.truncate(m_longest);
    return true;
}

QByteArray LineReader::read(ByteFile& file, EventPump* pump)
{
    QByteArray line;
    m_nothing = true;
    if (m_reading == Reading::ByteByByte) {
        char c;
        while (file.read(&c, 1, pump) == 1) {
            if (c == '\n' && m_afterCr && line.isEmpty()) {
                m_afterCr = false;
                continue;
            }
            m_nothing = false;
            m_afterCr = c == '\r';
            if (c == '\r' || c == '\n')
                break;
            line.append(c);
            if (full(line, file))
                break;
        }
        return line;
    }
    char block[4096];
    for (;;) {
        const qsizetype n = file.read(block, sizeof block, pump);
        if (n == 0)
            break;
        m_nothing = false;
        const char* end =
            std::find_if(block, block + n, [](char c) { return c == '\r' || c == '\n'; });
        line.append(block, end - block);
        if (full(line, file) || end < block + n)
            break;
    }
    return line;
}

} // namespace Vexlock
