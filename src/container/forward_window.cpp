/*
 * Reads the archive forward, moving the bytes still needed to the buffer's front and growing the
 * buffer when they and a block would not fit.
 */
#include "container/forward_window.h"

#include "io/byte_file.h"
#include "io/event_pump.h"
#include "stream/block_loop.h"

#include <algorithm>
#include <cstring>

namespace Vexlock {

bool ForwardWindow::readMore(ByteFile& file, EventPump& pump, qint64 keepFrom, qint64 upTo)
{
    const qint64 kept = end() - keepFrom;
    if (m_capacity < kept + BlockSize) {
        // Growing at least twofold keeps repeated growth linear; an empty buffer with nothing kept
        // gets exactly BlockSize.
        const qint64 capacity = std::max(2 * m_capacity, kept + BlockSize);
        auto data = std::make_unique_for_overwrite<char[]>(std::size_t(capacity));
        if (kept > 0)
            std::memcpy(data.get(), at(keepFrom), std::size_t(kept));
        m_data = std::move(data);
        m_capacity = capacity;
    } else if (kept > 0) {
        // The kept bytes and their new place can overlap in one buffer, hence memmove.
        std::memmove(m_data.get(), at(keepFrom), std::size_t(kept));
    }
    m_begin = keepFrom;
    m_size = kept;
    pump.pumpIfDue();
    const qsizetype n =
        file.read(m_data.get() + kept, qsizetype(std::min<qint64>(BlockSize, upTo - end())), &pump);
    m_size += n;
    return n > 0;
}

} // namespace Vexlock
