#include "container/separator_matcher.h"

#include "container/format.h"

#include <bit>
#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Vexlock {

namespace {

constexpr qsizetype Lanes = 16;
typedef unsigned char Lanes16 __attribute__((vector_size(Lanes)));

Lanes16 load(const unsigned char* p)
{
    Lanes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Lane k is all ones when a separator starts at p + k. Reads Lanes + 4 bytes.
Lanes16 separatorStarts(const unsigned char* p)
{
    const auto same = [](Lanes16 v, char c) {
        return reinterpret_cast<Lanes16>(v == (Lanes16{} + static_cast<unsigned char>(c)));
    };
    return same(load(p), Separator[0]) & same(load(p + 1), Separator[1]) &
           same(load(p + 2), Separator[2]) & same(load(p + 3), Separator[3]) &
           same(load(p + 4), Separator[4]);
}

// Lane k is all ones when p + k and p + k + 4 both hold a '|', as a separator starting there
// would. Reads Lanes + 4 bytes.
Lanes16 barsAround(const unsigned char* p)
{
    const Lanes16 bar = Lanes16{} + static_cast<unsigned char>(Separator[0]);
    return reinterpret_cast<Lanes16>(load(p) == bar) &
           reinterpret_cast<Lanes16>(load(p + 4) == bar);
}

bool any(Lanes16 v)
{
    quint64 halves[2];
    std::memcpy(halves, &v, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// Index of the first all-ones lane of a vector that has one.
int firstLane(Lanes16 v)
{
    quint64 halves[2];
    std::memcpy(halves, &v, sizeof halves);
    return halves[0] ? std::countr_zero(halves[0]) / 8 : 8 + std::countr_zero(halves[1]) / 8;
}

constexpr qsizetype SiftStep = 4 * Lanes;

// From i on, the first stretch of SiftStep possible starts where some start has a '|' four bytes
// after its own, as a separator would; or the first i where such a stretch and the separator
// after its last start no longer fit before size.
qsizetype siftPortable(const unsigned char* bytes, qsizetype i, qsizetype size)
{
    for (; size - i >= SiftStep + SeparatorSize - 1; i += SiftStep)
        if (any(barsAround(bytes + i) | barsAround(bytes + i + Lanes) |
                barsAround(bytes + i + 2 * Lanes) | barsAround(bytes + i + 3 * Lanes)))
            break;
    return i;
}

#if defined(__GNUC__) && defined(__x86_64__)
// The archive reader's only loop over every byte besides the transform: AVX2 where the
// processor has it. Each byte is loaded once: bit k of a mask tells whether byte k is a '|'.
__attribute__((target("avx2"))) inline quint64 barMask(const unsigned char* p)
{
    const __m256i bar = _mm256_set1_epi8(Separator[0]);
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    return quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, bar)))) |
           quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, bar)))) << 32;
}

__attribute__((target("avx2"))) qsizetype siftAvx2(const unsigned char* bytes, qsizetype i,
                                                   qsizetype size)
{
    static_assert(SiftStep == 64);
    // The stretch after the current one is loaded too, for the bars four bytes after its last
    // starts.
    if (size - i < 2 * SiftStep)
        return i;
    quint64 bars = barMask(bytes + i);
    for (; size - i >= 2 * SiftStep; i += SiftStep) {
        const quint64 next = barMask(bytes + i + SiftStep);
        if (bars & ((bars >> 4) | (next << 60)))
            break;
        bars = next;
    }
    return i;
}

// Chosen once; the processor's features are read first, since this runs among the
// constructors.
const auto sift = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? siftAvx2 : siftPortable;
}();
#else
const auto sift = siftPortable;
#endif

// Bits bit to bit + 63 of the marks.
quint64 markWord(const quint64* marks, qsizetype bit)
{
    const qsizetype word = bit / 64;
    const int shift = int(bit % 64);
    return shift == 0 ? marks[word] : marks[word] >> shift | marks[word + 1] << (64 - shift);
}

// Whether a separator could start at one of the 64 bytes of here: a '|' with another four bytes
// on, next holding the bytes after them.
inline quint64 pairedBars(quint64 here, quint64 next)
{
    return here & ((here >> 4) | (next << 60));
}

// From word on, the start of the first sixteen words that may hold a pair of bars, or of the
// fewer than sixteen left before end; the word at end is read, never passed. Most words hold
// no pair.
#if defined(__GNUC__) && defined(__x86_64__)
__attribute__((target_clones("avx2", "default")))
#endif
const quint64*
skipUnpairedWords(const quint64* word, const quint64* end)
{
    typedef quint64 Words __attribute__((vector_size(32)));
    constexpr int Vectors = 4;
    constexpr qsizetype Stride = Vectors * qsizetype(sizeof(Words) / sizeof(quint64));
    for (; end - word >= Stride; word += Stride) {
        Words paired = {};
        for (int v = 0; v < Vectors; ++v) {
            Words here, next;
            std::memcpy(&here, word + v * 4, sizeof here);
            std::memcpy(&next, word + v * 4 + 1, sizeof next);
            paired |= here & ((here >> 4) | (next << 60));
        }
        if ((paired[0] | paired[1] | paired[2] | paired[3]) != 0)
            break;
    }
    return word;
}

// siftAvx2() over '|' marks found already, with the bytes' transform.
qsizetype siftMarked(const quint64* bars, qsizetype i, qsizetype size)
{
    static_assert(SiftStep == 64);
    if (size - i < 2 * SiftStep)
        return i;
    if (i % 64 == 0) {
        // Most searches start at a block's first byte: whole words, sixteen at a time with one
        // branch, since a pair of bars falls in about one word of a thousand.
        const quint64* word = bars + i / 64;
        // The last word that leaves a whole word after it before size.
        const quint64* const end = bars + size / 64 - 1;
        word = skipUnpairedWords(word, end);
        for (; word < end; ++word)
            if (pairedBars(word[0], word[1]))
                break;
        return (word - bars) * 64;
    }
    for (; size - i >= 2 * SiftStep; i += SiftStep)
        if (pairedBars(markWord(bars, i), markWord(bars, i + SiftStep)))
            break;
    return i;
}

} // namespace

// A flood of separators calls it every four bytes, and its loop over a separator begun in an
// earlier piece then runs alone: from a cache line's start that loop keeps one place in it,
// whatever the link puts before. Placed by the link alone it ran a quarter slower in one layout.
__attribute__((aligned(64))) SeparatorMatcher::Step
SeparatorMatcher::next(const char* data, qsizetype size, const quint64* bars)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const auto* separator = reinterpret_cast<const unsigned char*>(Separator);
    qsizetype i = 0;

    auto finish = [this](qsizetype consumed, bool boundary) {
        m_position += consumed;
        return Step{consumed, boundary};
    };

    // A separator begun in an earlier piece: at most four bytes decide it.
    while (m_matched > 0 && i < size) {
        const unsigned char b = bytes[i++];
        if (b == separator[m_matched]) {
            if (++m_matched == SeparatorSize) {
                // The closing byte can open the next separator.
                m_matched = 1;
                return finish(i, true);
            }
        } else {
            m_matched = b == separator[0] ? 1 : 0;
        }
    }

    const auto matchAt = [&](qsizetype start) {
        m_matched = 1;
        return finish(start + SeparatorSize, true);
    };
    // Sixty-four possible starts at a time, first sifted by the two '|' alone, while whole
    // separators fit; then sixteen.
    while (size - i >= SiftStep + SeparatorSize - 1) {
        i = bars ? siftMarked(bars, i, size) : sift(bytes, i, size);
        if (size - i < SiftStep + SeparatorSize - 1)
            break;
        for (qsizetype q = i; q < i + SiftStep; q += Lanes) {
            const Lanes16 found = separatorStarts(bytes + q);
            if (any(found))
                return matchAt(q + firstLane(found));
        }
        i += SiftStep;
    }
    while (size - i >= Lanes + SeparatorSize - 1) {
        const Lanes16 found = separatorStarts(bytes + i);
        if (any(found))
            return matchAt(i + firstLane(found));
        i += Lanes;
    }

    // Only the first separator byte recurs in it, so every match starts at a '|'.
    while (i < size) {
        const void* hit = std::memchr(bytes + i, separator[0], size_t(size - i));
        if (!hit)
            break;
        const qsizetype at = static_cast<const unsigned char*>(hit) - bytes;
        const qsizetype after = size - at - 1;
        if (after >= SeparatorSize - 1) {
            if (std::memcmp(bytes + at + 1, separator + 1, SeparatorSize - 1) == 0) {
                m_matched = 1;
                return finish(at + SeparatorSize, true);
            }
        } else if (std::memcmp(bytes + at + 1, separator + 1, size_t(after)) == 0) {
            // The piece ends inside a possible separator.
            m_matched = int(after) + 1;
            break;
        }
        i = at + 1;
    }
    return finish(size, false);
}

} // namespace Vexlock
