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
    // Key position counter: 1 before the first byte.
    qint64 counter() const { return m_counter; }

private:
    void growPattern(std::size_t needed);

    Direction m_direction;
    QByteArray m_key;
    qint64 m_counter = 1;
    // Additions (mod 256) for positions 0..L-1, repeated to a multiple of L (as far as the
    // runs so far needed, up to 16 KiB), so a run of bytes is one vectorisable loop; decoding
    // stores the negated shifts.
    std::vector<quint8> m_pattern;
};

} // namespace Vexlock
