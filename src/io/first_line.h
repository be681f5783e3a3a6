#pragma once

#include <QByteArray>

namespace Vexlock {

class ByteFile;
class EventPump;

// Reads the first line of a file: the bytes before the first CR or LF. The password record,
// key files and password files are all read this way; they differ in their limit and in how
// the bytes are decoded, which the caller does.
class LineReader
{
public:
    enum class Overlong
    {
        Cut,  // the line is cut at the limit (a record can never be that long anyway)
        Fail, // FileError LineTooLong
    };
    enum class Reading
    {
        InBlocks,  // a file of its own
        ByteByByte // a stream others read on after this line (standard input)
    };

    LineReader(qsizetype longest, Overlong overlong, Reading reading = Reading::InBlocks)
        : m_longest(longest), m_overlong(overlong), m_reading(reading)
    {
    }

    // The next line of the file. Read byte by byte, a CR LF pair ends one line, so a second
    // call on the same stream reads the line after it. A pipe or a device is waited on with
    // the pump, when there is one.
    QByteArray read(ByteFile& file, EventPump* pump = nullptr);
    // Whether the last read() met the end of the file before a line: no byte, no line end.
    // An empty line is a line.
    bool foundNothing() const { return m_nothing; }

private:
    bool full(QByteArray& line, const ByteFile& file) const;

    qsizetype m_longest;
    Overlong m_overlong;
    Reading m_reading;
    bool m_afterCr = false;
    bool m_nothing = false;
};

} // namespace Vexlock
