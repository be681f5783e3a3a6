/*
 * Reads the key-length field as an integer, draws random digit keys, and maps a byte counter and a
 * key position to a shift. readInteger parses the text. ReadKeyLength clamps the parsed value to
 * 3..200 and gives the text to show in its place. GenerateDigitKey takes each digit from
 * drawUniform unless a generator set through setKeyGeneratorForTesting replaces it. KeyPosition
 * reduces a counter modulo the key length, and DigitShift turns a 1-based key position into that
 * digit's value.
 */
#include "cipher/digit_key.h"

#include "io/internal_error.h"

#include <QRandomGenerator>

#include <algorithm>

namespace Vexlock {

namespace {

std::function<QByteArray(int)>& keyGeneratorOverride()
{
    // Empty until a test sets it; one object serves the whole program, so a test that sets it must
    // clear it again.
    static std::function<QByteArray(int)> generator;
    return generator;
}

// Digit value of a byte in the given base, or -1.
int digitValue(char c, int base)
{
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    // A digit outside the base, such as '9' after '&', is refused like any other byte.
    return value < base ? value : -1;
}

} // namespace

qint32 readInteger(const QByteArray& text)
{
    // Text over 255 bytes reads 0, as does any text with a byte that is not a digit.
    if (text.size() > 255)
        return 0;
    const char* p = text.constData();
    const char* const end = p + text.size();

    while (p != end && (*p == ' ' || *p == '\t'))
        ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    int base = 10;
    if (p != end && (*p == '$' || *p == 'x' || *p == 'X')) {
        base = 16;
        ++p;
    } else if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p != end && *p == '%') {
        base = 2;
        ++p;
    } else if (p != end && *p == '&') {
        base = 8;
        ++p;
    }
    if (p == end)
        return 0;
    // Leading zeros are skipped, so "0" and "000" read 0 without entering the digit loop.
    while (p != end && *p == '0')
        ++p;

    // Base 10 keeps to the signed range; the other bases may fill all 32 bits.
    const quint64 limit = base == 10 ? (negative ? 2147483648ULL : 2147483647ULL) : 0xFFFFFFFFULL;
    quint64 magnitude = 0;
    for (; p != end; ++p) {
        const int digit = digitValue(*p, base);
        if (digit < 0)
            return 0;
        magnitude = magnitude * quint64(base) + quint64(digit);
        if (magnitude > limit)
            return 0;
    }
    // Non-decimal bases may reach 2^32-1: "$FFFFFFFF" gives -1, and "-$10" gives 0 - 16, which is
    // -16.
    quint32 bits = quint32(magnitude);
    if (negative)
        bits = 0u - bits;
    return qint32(bits);
}

KeyLength ReadKeyLength(const QString& text)
{
    const qint32 value = readInteger(text.toUtf8());
    KeyLength result;
    // "500" gives 200 with replacement "200"; "abc" reads 0, giving 3 with replacement "3".
    if (value > MaxKeyLength) {
        result.length = MaxKeyLength;
        result.replacement = QString::number(MaxKeyLength);
    } else if (value < MinKeyLength) {
        result.length = MinKeyLength;
        result.replacement = QString::number(MinKeyLength);
    } else {
        result.length = value;
    }
    return result;
}

quint32 drawUniform(quint32 bound)
{
    if (bound == 0)
        throw InternalError("drawUniform: bound must be positive");
    // Values at or above the largest multiple of bound would favour the small results.
    const quint64 range = quint64(1) << 32;
    // For bound 9, 2^32 mod 9 is 4, so the four largest 32-bit values are drawn again.
    const quint64 accepted = range - range % bound;
    quint32 r;
    do {
        r = QRandomGenerator::system()->generate();
    } while (r >= accepted);
    return r % bound;
}

QByteArray GenerateDigitKey(int length)
{
    // A test generator replaces the whole draw, and decides the length of what it returns.
    if (const auto& generator = keyGeneratorOverride())
        return generator(length);
    QByteArray key;
    key.reserve(std::max(length, 0));
    for (int i = 0; i < length; ++i)
        key.append(char('0' + drawUniform(9)));
    return key;
}

void setKeyGeneratorForTesting(std::function<QByteArray(int)> generator)
{
    keyGeneratorOverride() = std::move(generator);
}

int KeyPosition(qint64 counter, qint64 keyLength)
{
    if (keyLength == 0)
        throw EmptyKeyError();
    return int(counter % keyLength);
}

int DigitShift(const QByteArray& key, int position)
{
    // Positions are 1-based; 0, a position past the key's end, or a byte that is not a digit
    // shifts by nothing.
    if (position <= 0 || position > key.size())
        return 0;
    const char c = key.at(position - 1);
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

} // namespace Vexlock
