#pragma once

#include "io/byte_file.h"
#include "io/event_pump.h"

#include <QString>

#include <algorithm>
#include <array>
#include <functional>

namespace Vexlock {

// Where the members of a scanned archive lie: slot 1 holds 0, slot j (2..100) the end of the
// (j - 1)-th separator (the number of archive bytes up to and including its last byte), and
// member m takes the bytes after slot[m] up to slot[m + 1] - 5. The table holds 99 boundaries,
// so a reader restores 99 members at most; the scan counts the separators past them too.
class BoundaryTable
{
public:
    static constexpr qint64 Slots = 100;
    static constexpr qint64 MaxMembers = Slots - 1;

    // Number of separators the scan found.
    qint64 count() const { return m_count; }
    // Member m (1-based) exists when its separator was found and the table holds its end.
    bool hasMember(qint64 m) const { return m >= 1 && m <= std::min(m_count, MaxMembers); }
    // Slot j (1-based); 0 past the last boundary recorded.
    qint64 slot(qint64 j) const { return j >= 1 && j <= Slots ? m_slots[std::size_t(j - 1)] : 0; }
    // The scan found a separator ending at end; recorded while there is room.
    void record(qint64 end)
    {
        ++m_count;
        // Slot 1 holds 0; slot m_count + 1 the end of this separator.
        if (m_count < Slots)
            m_slots[std::size_t(m_count)] = end;
    }

private:
    std::array<qint64, Slots> m_slots{};
    qint64 m_count = 0;
};

// Reads the archive once to its end and fills the table; closes it again. A file without a
// separator, an empty one included, gives an empty table. The archive must be a regular file,
// which can be read a second time: a pipe or a device fails at once.
// boundary, when given, learns the end of each separator in turn, past the table's too.
BoundaryTable scanArchive(const QString& archivePathText, EventPump& pump,
                          const std::function<void(qint64 end)>& boundary = {});
// The same over an open archive, from its first byte, at a position of its own: the file's
// stream stays where it stood.
BoundaryTable scanArchive(ByteFile& archive, EventPump& pump,
                          const std::function<void(qint64 end)>& boundary = {});

// Fails (NotRegular) for an archive that cannot be read from its first byte a second time, as
// the scan and the extraction after it each do.
void requireRegularArchive(const ByteFile& archive);

} // namespace Vexlock
