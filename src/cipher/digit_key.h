#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace Vexlock {

// Why a key cannot serve. It words nothing; each front end words it.
enum class KeyProblem
{
    Empty, // a key text of length 0 gives no key position, so no byte can be transformed
};

class EmptyKeyError : public std::exception
{
public:
    KeyProblem problem() const { return KeyProblem::Empty; }
    // For debugging only: English and unworded.
    const char* what() const noexcept override { return "the key is empty"; }
};

struct KeyLength
{
    int length = 3;                     // clamped to 3..200
    std::optional<QString> replacement; // "3" or "200" when clamping applied
};

constexpr int MinKeyLength = 3;
constexpr int MaxKeyLength = 200;

// The key-length field's text read as an integer (signs, "$"/"x"/"0x" hex, "%" binary,
// "&" octal; anything else reads 0), then clamped.
KeyLength ReadKeyLength(const QString& text);
// The integer reading alone, before clamping.
qint32 readInteger(const QByteArray& text);

// length digits 0..8, each uniform and independent, from the program's one generator.
QByteArray GenerateDigitKey(int length);
// A uniform value in 0..bound-1 from the program's one generator (no modulo bias).
// bound must be at least 1: 0 is an InternalError.
quint32 drawUniform(quint32 bound);
// Lets a test decide the next keys; an empty function restores the real generator.
void setKeyGeneratorForTesting(std::function<QByteArray(int)> generator);

int KeyPosition(qint64 counter, qint64 keyLength); // throws EmptyKeyError for length 0
int DigitShift(const QByteArray& key, int position);
inline quint8 EncodeByte(quint8 byte, int shift)
{
    return quint8(byte + shift);
}
inline quint8 DecodeByte(quint8 byte, int shift)
{
    return quint8(byte - shift);
}

enum class Direction
{
    Encode,
    Decode
};

} // namespace Vexlock
