// Reads any text as a key length and compares with a plain reading of the rule written here
// character class by character class, independent of the program's own parser.

#include "cipher/digit_key.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void mismatch(const std::string& text, const char* what, long long got,
                           long long expected)
{
    std::fprintf(stderr, "%s: got %lld, expected %lld for text of %zu bytes\n", what, got, expected,
                 text.size());
    std::abort();
}

bool isDigitOf(char c, int base)
{
    const std::string digits = "0123456789abcdef";
    const std::string upper = "0123456789ABCDEF";
    for (int i = 0; i < base; ++i)
        if (c == digits[std::size_t(i)] || c == upper[std::size_t(i)])
            return true;
    return false;
}

int valueOf(char c)
{
    const std::string digits = "0123456789abcdef";
    const std::string upper = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i)
        if (c == digits[std::size_t(i)] || c == upper[std::size_t(i)])
            return i;
    return -1;
}

// The rule, step by step, over a std::string with index arithmetic.
std::int32_t referenceInteger(const std::string& s)
{
    if (s.size() > 255)
        return 0;
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    bool minus = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        minus = s[i] == '-';
        ++i;
    }
    int base = 10;
    const std::string rest = s.substr(i);
    if (rest.rfind("0x", 0) == 0 || rest.rfind("0X", 0) == 0) {
        base = 16;
        i += 2;
    } else if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
        base = 16;
        i += 1;
    } else if (!rest.empty() && rest[0] == '%') {
        base = 2;
        i += 1;
    } else if (!rest.empty() && rest[0] == '&') {
        base = 8;
        i += 1;
    }
    const std::string digits = s.substr(i);
    if (digits.empty())
        return 0;
    for (char c : digits)
        if (!isDigitOf(c, base))
            return 0;
    // At most 255 digits of at most 4 bits: a wide accumulator with an early stop is exact.
    unsigned __int128 value = 0;
    for (char c : digits) {
        value = value * unsigned(base) + unsigned(valueOf(c));
        if (value > static_cast<unsigned __int128>(1) << 40)
            return 0;
    }
    long long result;
    if (base == 10) {
        if (value > (minus ? 2147483648ULL : 2147483647ULL))
            return 0;
        result = minus ? -static_cast<long long>(value) : static_cast<long long>(value);
        return std::int32_t(result);
    }
    if (value > 0xFFFFFFFFULL)
        return 0;
    // Two's complement: the 32 bits as a signed number, then the sign applied modulo 2^32.
    std::uint32_t bits = std::uint32_t(value);
    if (minus)
        bits = ~bits + 1u;
    return std::int32_t(bits);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    const std::int32_t got = Vexlock::readInteger(QByteArray(text.data(), qsizetype(size)));
    const std::int32_t expected = referenceInteger(text);
    if (got != expected)
        mismatch(text, "readInteger", got, expected);

    // The field hands over a QString: the bytes read are its UTF-8 form.
    const QString field = QString::fromUtf8(text.data(), qsizetype(size));
    const QByteArray utf8 = field.toUtf8();
    const std::int32_t value = referenceInteger(std::string(utf8.constData(), size_t(utf8.size())));
    const Vexlock::KeyLength length = Vexlock::ReadKeyLength(field);
    int expectedLength = value;
    QString expectedReplacement;
    if (value > 200) {
        expectedLength = 200;
        expectedReplacement = QStringLiteral("200");
    } else if (value < 3) {
        expectedLength = 3;
        expectedReplacement = QStringLiteral("3");
    }
    if (length.length != expectedLength)
        mismatch(text, "ReadKeyLength", length.length, expectedLength);
    if (length.replacement.value_or(QString()) != expectedReplacement ||
        length.replacement.has_value() == expectedReplacement.isEmpty())
        mismatch(text, "ReadKeyLength replacement", length.replacement.has_value(),
                 !expectedReplacement.isEmpty());
    return 0;
}
