#include "cipher/stream_transform.h"

#include <algorithm>
#include <cstring>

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

} // namespace Vexlock
