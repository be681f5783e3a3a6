#pragma once

#include "cipher/digit_key.h"

#include <vector>

namespace Vexlock {

// One stream (a file, or one archive member) through the transform, block by block.
// The counter starts at 1 and grows by one before each byte, so the n-th byte uses key
// position (n + 1) mod L. The key may change between blocks (the decrypt windows read
// their key field anew after every pump); positions then follow the new length.
class StreamTransform
{
public:
    explicit StreamTransform(Direction direction) : m_direction(direction) {}

    void setKey(const QByteArray& key);
    // Transforms size bytes in place; throws EmptyKeyError when size > 0 and the key is empty.
    void apply(char* data, qsizetype size);
    // The same from data into out (which may be data), in the same pass marking where the
    // byte marked stands on the encrypted side (in out when encoding, in data when decoding):
    // bit i % 64 of marks[i / 64] for byte i. marks holds (size + 63) / 64 words.
    void apply(const char* data, char* out, qsizetype size, char marked, quint64* marks);
    // Takes back the last count bytes: the counter stands as before them.
    void rewind(qint64 count) { m_counter -= count; }
    // Key position counter: 1 before the first byte.
    qint64 counter() const { return m_counter; }

private:
    // Makes the pattern reach at least needed bytes, or a whole pattern, with the tail after it.
    void growPattern(std::size_t needed);

    Direction m_direction;
    QByteArray m_key;
    qint64 m_counter = 1;
    // Additions (mod 256) for positions 0..L-1, repeated to a multiple of L (as far as the
    // runs so far needed, up to 16 KiB), so a run of bytes is one vectorisable loop; decoding
    // stores the negated shifts. Past those m_period bytes the pattern runs on for a tail of
    // 64, so that 64 bytes from any position are one load.
    std::vector<quint8> m_pattern;
    std::size_t m_period = 0;
};

} // namespace Vexlock
