#pragma once

#include "cipher/stream_transform.h"
#include "io/byte_file.h"
#include "io/event_pump.h"

#include <functional>
#include <memory>

namespace Vexlock {

using KeySource = std::function<QByteArray()>;
using BlockSink = std::function<void(const char* data, qsizetype size)>;
// Fills data with up to maxSize bytes of the stream; 0 means the stream has ended.
using BlockSource = std::function<qsizetype(char* data, qsizetype maxSize)>;

// Small enough that one read or write never keeps the windows waiting long (a few ms even on a
// slow stick); large enough that the system calls cost little beside the bytes: 256 KiB blocks
// move a file in memory about 7% faster than 64 KiB ones.
#ifdef VEXLOCK_SMALL_BLOCKS
// Fuzz builds: inputs of a few KiB then cross block boundaries, and a block stays within the
// sanitizer's small allocations.
constexpr qsizetype BlockSize = 1024;
#else
constexpr qsizetype BlockSize = 256 * 1024;
#endif

// The BlockSize bytes one stream reads into, taken on first use. A finished stream leaves its
// block for the next one on the same thread: an archive of many small members runs stream after
// stream, and a fresh block each time would cost more than the members' bytes. Streams that run
// at once (one inside another's pump) each hold a block of their own.
class BlockBuffer
{
public:
    BlockBuffer() = default;
    BlockBuffer(BlockBuffer&& other) noexcept = default;
    BlockBuffer& operator=(BlockBuffer&& other) noexcept;
    ~BlockBuffer();

    char* data();

private:
    void giveBack() noexcept;

    std::unique_ptr<char[]> m_data;
};

// One stream through the transform in blocks that the caller holds, with the pump run between
// them: the key is read anew after every pump, since the key field may have been edited while
// the pump ran.
class PumpedTransform
{
public:
    PumpedTransform(Direction direction, const KeySource& key, EventPump& pump)
        : m_transform(direction), m_key(key), m_pump(pump)
    {
    }
    // Before each block: pumps when due (always before the first byte). The key is read after
    // any pump, this one or one that ran while a pipe or device was waited on.
    void pumpAndReadKey();
    // Throws EmptyKeyError, changing nothing, for bytes under an empty key.
    void apply(char* data, qsizetype size) { m_transform.apply(data, size); }
    // The same into out, marking where the byte marked stands on the encrypted side (see
    // StreamTransform).
    void apply(const char* data, char* out, qsizetype size, char marked, quint64* marks)
    {
        m_transform.apply(data, out, size, marked, marks);
    }
    void rewind(qint64 count) { m_transform.rewind(count); }

private:
    StreamTransform m_transform;
    const KeySource& m_key;
    EventPump& m_pump;
    bool m_keyRead = false;
    qint64 m_pumpsAtKeyRead = 0;
};

// Moves one stream through the transform in blocks: reads the source to its end (or exactly
// count bytes when count >= 0; an early end is a FileError), transforms, hands every block
// to the sink. Before a block the pump runs when due (always before the first byte), and
// after every pump the key is read anew, so a key edited meanwhile applies from the next
// byte. An empty source pumps nothing and needs no key. Returns the bytes moved.
qint64 transformStream(ByteFile& source, Direction direction, const KeySource& key, EventPump& pump,
                       const BlockSink& sink, qint64 count = -1);
// The same from a source of blocks, to its end. Every block the source gave is handed to the
// sink before a failure of the source's next read goes on to the caller.
qint64 transformStream(const BlockSource& source, Direction direction, const KeySource& key,
                       EventPump& pump, const BlockSink& sink);
// Where a byte stands in a block: bit i % 64 of word i / 64 for the block's byte i.
using MarkedBlockSink = std::function<void(const char* data, qsizetype size, const quint64* marks)>;
// Mark words for one block.
constexpr qsizetype BlockMarkWords = (BlockSize + 63) / 64;
// The first transformStream(), with each block's marks of the byte marked on its encrypted side
// (the result when encoding, the source when decoding), found in the same pass.
qint64 transformStream(ByteFile& source, Direction direction, const KeySource& key, EventPump& pump,
                       char marked, const MarkedBlockSink& sink);
qint64 transformStream(ByteFile& source, ByteFile& destination, Direction direction,
                       const KeySource& key, EventPump& pump, qint64 count = -1);

} // namespace Vexlock
