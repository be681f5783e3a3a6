#include "cipher/stream_transform.h"

#include <algorithm>
#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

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

// Bytes that one mark word covers, and the tail the pattern carries past its whole periods.
constexpr std::size_t MarkSpan = 64;

// The transform and the marking in one pass over the bytes: data + pattern into out, and bit j
// of each mark word for byte j of its 64. The pattern is read from offset on, wrapping at
// period, its tail covering a read of 64 bytes from any offset below period.
template <bool MarkOutput>
void markPortable(const quint8* data, quint8* out, std::size_t size, const quint8* pattern,
                  std::size_t period, std::size_t offset, quint8 marked, quint64* marks)
{
    for (std::size_t begin = 0; begin < size; begin += MarkSpan) {
        const std::size_t end = std::min(size, begin + MarkSpan);
        quint64 word = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const quint8 in = data[i];
            const quint8 result = quint8(in + pattern[offset]);
            out[i] = result;
            word |= quint64((MarkOutput ? result : in) == marked) << (i - begin);
            if (++offset == period)
                offset = 0;
        }
        marks[begin / MarkSpan] = word;
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
// SSE2, which every x86-64 processor has.
template <bool MarkOutput>
void markSse2(const quint8* data, quint8* out, std::size_t size, const quint8* pattern,
              std::size_t period, std::size_t offset, quint8 marked, quint64* marks)
{
    const __m128i needle = _mm_set1_epi8(char(marked));
    std::size_t i = 0;
    for (; i + MarkSpan <= size; i += MarkSpan) {
        quint64 word = 0;
        for (std::size_t part = 0; part < MarkSpan; part += 16) {
            const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + part));
            const __m128i add =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + offset + part));
            const __m128i result = _mm_add_epi8(in, add);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + part), result);
            word |= quint64(quint16(
                        _mm_movemask_epi8(_mm_cmpeq_epi8(MarkOutput ? result : in, needle))))
                    << part;
        }
        marks[i / MarkSpan] = word;
        offset += MarkSpan;
        if (offset >= period)
            offset -= period;
    }
    markPortable<MarkOutput>(data + i, out + i, size - i, pattern, period, offset, marked,
                             marks + i / MarkSpan);
}

__attribute__((target("avx2"))) inline __m256i load(const quint8* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

template <bool MarkOutput>
__attribute__((target("avx2"))) void markAvx2(const quint8* data, quint8* out, std::size_t size,
                                              const quint8* pattern, std::size_t period,
                                              std::size_t offset, quint8 marked, quint64* marks)
{
    const __m256i needle = _mm256_set1_epi8(char(marked));
    std::size_t i = 0;
    for (; i + MarkSpan <= size; i += MarkSpan) {
        const __m256i low = load(data + i);
        const __m256i high = load(data + i + 32);
        const __m256i lowResult = _mm256_add_epi8(low, load(pattern + offset));
        const __m256i highResult = _mm256_add_epi8(high, load(pattern + offset + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), lowResult);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32), highResult);
        const quint32 lowMarks =
            quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(MarkOutput ? lowResult : low, needle)));
        const quint32 highMarks = quint32(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(MarkOutput ? highResult : high, needle)));
        marks[i / MarkSpan] = quint64(lowMarks) | quint64(highMarks) << 32;
        offset += MarkSpan;
        if (offset >= period)
            offset -= period;
    }
    markPortable<MarkOutput>(data + i, out + i, size - i, pattern, period, offset, marked,
                             marks + i / MarkSpan);
}
#endif

using MarkKernel = void (*)(const quint8*, quint8*, std::size_t, const quint8*, std::size_t,
                            std::size_t, quint8, quint64*);

struct MarkKernels
{
    MarkKernel markInput;
    MarkKernel markOutput;
};

// Chosen once; the processor's features are read first, since this runs among the
// constructors.
const MarkKernels markKernels = [] {
#if defined(__GNUC__) && defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return MarkKernels{markAvx2<false>, markAvx2<true>};
    return MarkKernels{markSse2<false>, markSse2<true>};
#else
    return MarkKernels{markPortable<false>, markPortable<true>};
#endif
}();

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
    m_period = 0;
}

void StreamTransform::growPattern(std::size_t needed)
{
    // Whole periods, doubling by copies, up to the size that keeps the inner loop long; never
    // shorter than the tail, so that one wrap brings any offset back below the period.
    const std::size_t length = std::size_t(m_key.size());
    const std::size_t wanted = std::max(std::min(needed, MinPatternSize), MarkSpan);
    const std::size_t period = (wanted + length - 1) / length * length;
    if (period <= m_period)
        return;
    std::size_t filled = m_period;
    m_pattern.resize(period + MarkSpan);
    quint8* pattern = m_pattern.data();
    if (filled == 0) {
        for (std::size_t position = 0; position < length; ++position) {
            const int shift = DigitShift(m_key, int(position));
            pattern[position] =
                m_direction == Direction::Encode ? EncodeByte(0, shift) : DecodeByte(0, shift);
        }
        filled = length;
    }
    // The tail repeats the start, which holds at least 64 bytes once the periods are filled.
    for (const std::size_t size = period + MarkSpan; filled < size; filled *= 2)
        std::memcpy(pattern + filled, pattern, std::min(filled, size - filled));
    m_period = period;
}

void StreamTransform::apply(char* data, qsizetype size)
{
    if (size <= 0)
        return;
    // The first byte of this run is transformed with counter value m_counter + 1.
    std::size_t offset = std::size_t(KeyPosition(m_counter + 1, m_key.size()));
    growPattern(offset + std::size_t(size));
    auto* bytes = reinterpret_cast<quint8*>(data);
    std::size_t remaining = std::size_t(size);
    while (remaining > 0) {
        const std::size_t run = std::min(remaining, m_period - offset);
        addPattern(bytes, m_pattern.data() + offset, run);
        bytes += run;
        remaining -= run;
        // The pattern ends on a whole key period, so it resumes at position 0.
        offset = 0;
    }
    m_counter += size;
}

void StreamTransform::apply(const char* data, char* out, qsizetype size, char marked,
                            quint64* marks)
{
    if (size <= 0)
        return;
    const std::size_t offset = std::size_t(KeyPosition(m_counter + 1, m_key.size()));
    growPattern(offset + std::size_t(size));
    const MarkKernel kernel =
        m_direction == Direction::Encode ? markKernels.markOutput : markKernels.markInput;
    kernel(reinterpret_cast<const quint8*>(data), reinterpret_cast<quint8*>(out), std::size_t(size),
           m_pattern.data(), m_period, offset, quint8(marked), marks);
    m_counter += size;
}

} // namespace Vexlock
