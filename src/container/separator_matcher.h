#pragma once

#include <QtGlobal>

namespace Vexlock {

// Finds the ends of separators in bytes fed in pieces of any size, exactly where a window of the
// last five bytes read would see them: overlaps count ("|end|end|" ends two separators).
class SeparatorMatcher
{
public:
    struct Step
    {
        qsizetype consumed = 0; // bytes of data taken
        bool boundary = false;  // whether the last byte taken ends a separator
    };

    // Takes data up to and including the first byte that ends a separator, or all of it.
    // bars, when given, marks the '|' bytes of data (bit i % 64 of word i / 64 for byte i).
    Step next(const char* data, qsizetype size, const quint64* bars = nullptr);
    // Bytes taken so far: after a boundary, the 1-based position of the separator's last byte.
    qint64 position() const { return m_position; }
    // How many of the latest bytes could be the start of a separator, 0..4: the next separator
    // ends at position() + 5 - partial() at the earliest.
    int partial() const { return m_matched; }

private:
    qint64 m_position = 0;
    int m_matched = 0; // how many leading separator bytes the latest bytes form, 0..4
};

} // namespace Vexlock
