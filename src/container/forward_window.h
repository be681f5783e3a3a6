#pragma once

#include <QtGlobal>

#include <limits>
#include <memory>

namespace Vexlock {

class ByteFile;
class EventPump;

// The archive's bytes from some position to the last byte read, read forward once: the search
// for separators and the members' stream each take them at a position of their own.
class ForwardWindow
{
public:
    // Holds the bytes from begin() up to end().
    qint64 end() const { return m_begin + m_size; }
    char* at(qint64 position) { return m_data.get() + (position - m_begin); }
    // Reads the next block, or up to upTo (past end()), keeping the bytes from keepFrom (at most
    // end()) on. False at the end of the file.
    bool readMore(ByteFile& file, EventPump& pump, qint64 keepFrom,
                  qint64 upTo = std::numeric_limits<qint64>::max());

private:
    std::unique_ptr<char[]> m_data;
    qint64 m_capacity = 0;
    qint64 m_begin = 0;
    qint64 m_size = 0;
};

} // namespace Vexlock
