#include "filecrypt/file_transform.h"

#include <algorithm>
#include <memory>

namespace Vexlock {

qint64 transformStream(ByteFile& source, Direction direction, const KeySource& key, EventPump& pump,
                       const BlockSink& sink, qint64 count)
{
    StreamTransform transform(direction);
    // One block buffer for the whole stream, whatever its length.
    const auto block = std::make_unique_for_overwrite<char[]>(std::size_t(BlockSize));
    bool keyRead = false;

    // The key field may have been edited while the pump ran, so it is read after every pump.
    const auto pumpAndReadKey = [&] {
        const bool pumped = pump.due();
        if (pumped)
            pump.pump();
        if (pumped || !keyRead) {
            transform.setKey(key());
            keyRead = true;
        }
    };

    qint64 moved = 0;
    for (;;) {
        qsizetype size = 0;
        if (count >= 0) {
            const qint64 left = count - moved;
            if (left <= 0)
                break;
            size = qsizetype(std::min<qint64>(left, BlockSize));
            pumpAndReadKey();
            // An early end is a failure of the step.
            source.readExactly(block.get(), size);
        } else {
            // Only a read tells whether the source has another byte; an empty source must
            // neither pump nor ask for the key.
            size = source.read(block.get(), BlockSize);
            if (size <= 0)
                break;
            pumpAndReadKey();
        }
        transform.apply(block.get(), size);
        sink(block.get(), size);
        moved += size;
    }
    return moved;
}

qint64 transformStream(ByteFile& source, ByteFile& destination, Direction direction,
                       const KeySource& key, EventPump& pump, qint64 count)
{
    return transformStream(
        source, direction, key, pump,
        [&destination](const char* data, qsizetype size) { destination.write(data, size); }, count);
}

} // namespace Vexlock
