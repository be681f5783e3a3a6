#include "cipher/stream_transform.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace Vexlock {

namespace {

// The pattern holds whole key periods and is at least this long, so that one pass over a
// block restarts the inner loop rarely and the pattern stays in the first-level cache.
constexpr std::size_t MinPatternSize = 16 * 1024;

#if defined(__GNUC__) && defined(__x86_64__)
typedef quint8 ByteVector __attribute__((vector_size(32)));

// The only hot loop of the program: AVX2 where the processor has it, SSE2 elsewhere.
__attribute__((target_clones("avx2", "default"))) void
addPattern(quint8* __restrict data, const quint8* __restrict pattern, std::size_t size)
{
    std::size_t i = 0;
    for (; i + sizeof(ByteVector) <= size; i += sizeof(ByteVector)) {
        ByteVector d, p;
        std::memcpy(&d, data + i, sizeof d);
        std::memcpy(&p, pattern + i, sizeof p);
        d += p;
        std::memcpy(data + i, &d, sizeof d);
    }
    for (; i < size; ++i)
        data[i] = quint8(data[i] + pattern[i]);
}
#else
void addPattern(quint8* __restrict data, const quint8* __restrict pattern, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        data[i] = quint8(data[i] + pattern[i]);
}
#endif

} // namespace

void StreamTransform::setKey(const QByteArray& key)
{
    // The decrypt windows hand over the same text after every pump.
    if (key == m_key)
        return;
    m_key = key;
    // Built again by the next run, as far as it needs: most archive members are far shorter
    // than a full pattern.
    m_pattern.clear();
}

void StreamTransform::growPattern(std::size_t needed)
{
    // Whole periods, doubling by copies, up to the size that keeps the inner loop long.
    const std::size_t length = std::size_t(m_key.size());
    const std::size_t wanted = std::min(needed, MinPatternSize);
    const std::size_t size = (wanted + length - 1) / length * length;
    if (size <= m_pattern.size())
        return;
    std::size_t filled = m_pattern.size();
    m_pattern.resize(size);
    quint8* pattern = m_pattern.data();
    if (filled == 0) {
        for (std::size_t position = 0; position < length; ++position) {
            const int shift = DigitShift(m_key, int(position));
            pattern[position] =
                m_direction == Direction::Encode ? EncodeByte(0, shift) : DecodeByte(0, shift);
        }
        filled = length;
    }
    for (; filled < size; filled *= 2)
        std::memcpy(pattern + filled, pattern, std::min(filled, size - filled));
}

void StreamTransform::apply(char* data, qsizetype size)
{
    if (size <= 0)
        return;
    // The first byte of this run is transformed with counter value m_counter + 1.
    std::size_t offset = std::size_t(KeyPosition(m_counter + 1, m_key.size()));
    growPattern(offset + std::size_t(size));
    const std::size_t patternSize = m_pattern.size();
    auto* bytes = reinterpret_cast<quint8*>(data);
    std::size_t remaining = std::size_t(size);
    while (remaining > 0) {
        const std::size_t run = std::min(remaining, patternSize - offset);
        addPattern(bytes, m_pattern.data() + offset, run);
        bytes += run;
        remaining -= run;
        // The pattern ends on a whole key period, so it resumes at position 0.
        offset = 0;
    }
    m_counter += size;
}

namespace {

// Blocks of finished streams, ready for the next. More streams than this never run at once in
// practice; a block given back to a full shelf is freed.
constexpr int SpareBlocks = 4;
thread_local std::array<std::unique_ptr<char[]>, SpareBlocks> t_spareBlocks;

} // namespace

BlockBuffer& BlockBuffer::operator=(BlockBuffer&& other) noexcept
{
    if (this != &other) {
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

namespace {

// Reads the key after every pump: the key field may have been edited while the pump ran.
class PumpedTransform
{
public:
    PumpedTransform(Direction direction, const KeySource& key, EventPump& pump)
        : m_transform(direction), m_key(key), m_pump(pump)
    {
    }
    // Before each block: pumps when due (always before the first byte). The key is read after
    // any pump, this one or one that ran while a pipe or device was waited on.
    void pumpAndReadKey()
    {
        if (m_pump.due())
            m_pump.pump();
        if (!m_keyRead || m_pump.pumpCount() != m_pumpsAtKeyRead) {
            m_transform.setKey(m_key());
            m_keyRead = true;
            m_pumpsAtKeyRead = m_pump.pumpCount();
        }
    }
    void apply(char* data, qsizetype size) { m_transform.apply(data, size); }

private:
    StreamTransform m_transform;
    const KeySource& m_key;
    EventPump& m_pump;
    bool m_keyRead = false;
    qint64 m_pumpsAtKeyRead = 0;
};

} // namespace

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
