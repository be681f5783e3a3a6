/*
 * Runs byte streams through StreamTransform block by block, with one reusable block per stream
 * taken from a per-thread shelf of spare blocks. Each transformStream overload loops through read,
 * pumpAndReadKey, apply and sink. The count overload reads exact sizes, and the marked overload
 * also fills mark words for each block. PumpedTransform ties the event pump to the key: whenever
 * the pump's count has moved since the key was last read, the key is read again before the next
 * block.
 */
#include "stream/block_loop.h"

#include <algorithm>
#include <array>
#include <memory>

namespace Vexlock {

namespace {

// Blocks of finished streams, ready for the next. More streams than this never run at once in
// practice; a block given back to a full shelf is freed.
constexpr int SpareBlocks = 4;
// thread_local, so a block is only reused on the thread that gave it back, and the shelf needs no
// locking.
thread_local std::array<std::unique_ptr<char[]>, SpareBlocks> t_spareBlocks;

} // namespace

BlockBuffer& BlockBuffer::operator=(BlockBuffer&& other) noexcept
{
    if (this != &other) {
        // The block this buffer held goes to the shelf before the other's is taken, so it can be
        // reused rather than simply dropped.
        giveBack();
        m_data = std::move(other.m_data);
    }
    return *this;
}

BlockBuffer::~BlockBuffer()
{
    giveBack();
}

char* BlockBuffer::data()
{
    if (!m_data) {
        // Takes the first spare on the shelf. A fresh block is left uninitialised, since every
        // byte is read into before it is used.
        for (auto& spare : t_spareBlocks)
            if (spare) {
                m_data = std::move(spare);
                return m_data.get();
            }
        m_data = std::make_unique_for_overwrite<char[]>(std::size_t(BlockSize));
    }
    return m_data.get();
}

void BlockBuffer::giveBack() noexcept
{
    if (!m_data)
        return;
    for (auto& spare : t_spareBlocks)
        if (!spare) {
            spare = std::move(m_data);
            return;
        }
    m_data.reset();
}

void PumpedTransform::pumpAndReadKey()
{
    if (m_pump.due())
        m_pump.pump();
    // Comparing pump counts catches pumps run anywhere, including inside a read that waited, not
    // only the one just above. For example, a read that pumped twice moves the count from 3 to 5
    // and forces a new key.
    if (!m_keyRead || m_pump.pumpCount() != m_pumpsAtKeyRead) {
        m_transform.setKey(m_key());
        m_keyRead = true;
        m_pumpsAtKeyRead = m_pump.pumpCount();
    }
}

qint64 transformStream(const BlockSource& source, Direction direction, const KeySource& key,
                       EventPump& pump, const BlockSink& sink)
{
    PumpedTransform transform(direction, key, pump);
    // One block buffer for the whole stream, whatever its length.
    BlockBuffer buffer;
    char* const block = buffer.data();
    qint64 moved = 0;
    // Only a read tells whether the source has another byte; an empty source must neither pump
    // nor ask for the key.
    while (const qsizetype size = source(block, BlockSize)) {
        transform.pumpAndReadKey();
        transform.apply(block, size);
        sink(block, size);
        moved += size;
    }
    return moved;
}

qint64 transformStream(ByteFile& source, Direction direction, const KeySource& key, EventPump& pump,
                       const BlockSink& sink, qint64 count)
{
    // A negative count means reading to the end, through the BlockSource overload, with the pump
    // passed to each read.
    if (count < 0)
        return transformStream(
            [&source, &pump](char* data, qsizetype maxSize) {
                return source.read(data, maxSize, &pump);
            },
            direction, key, pump, sink);

    PumpedTransform transform(direction, key, pump);
    BlockBuffer buffer;
    char* const block = buffer.data();
    qint64 moved = 0;
    while (moved < count) {
        // Each step reads at most BlockSize. For example, a count of 600 KiB with 256 KiB blocks
        // reads 256, 256 and then 88 KiB.
        const qsizetype size = qsizetype(std::min<qint64>(count - moved, BlockSize));
        transform.pumpAndReadKey();
        // An early end is a failure of the step.
        source.readExactly(block, size, &pump);
        transform.apply(block, size);
        sink(block, size);
        moved += size;
    }
    return moved;
}

qint64 transformStream(ByteFile& source, Direction direction, const KeySource& key, EventPump& pump,
                       char marked, const MarkedBlockSink& sink)
{
    PumpedTransform transform(direction, key, pump);
    BlockBuffer buffer;
    char* const block = buffer.data();
    // Mark words live for the whole stream and are refilled by apply for each block before the
    // sink sees them.
    const auto marks = std::make_unique_for_overwrite<quint64[]>(std::size_t(BlockMarkWords));
    qint64 moved = 0;
    while (const qsizetype size = source.read(block, BlockSize, &pump)) {
        transform.pumpAndReadKey();
        transform.apply(block, block, size, marked, marks.get());
        sink(block, size, marks.get());
        moved += size;
    }
    return moved;
}

qint64 transformStream(ByteFile& source, ByteFile& destination, Direction direction,
                       const KeySource& key, EventPump& pump, qint64 count)
{
    return transformStream(
        source, direction, key, pump,
        [&destination, &pump](const char* data, qsizetype size) {
            destination.write(data, size, &pump);
        },
        count);
}

} // namespace Vexlock
