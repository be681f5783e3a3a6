/*
 * These tests check StreamTransform, the block form of the digit cipher, against
 * ReferenceTransform, a byte-by-byte restatement built from DigitShift, KeyPosition, EncodeByte
 * and DecodeByte. Random streams are fed in random blocks, with keys from randomKey that change
 * between some blocks. Each block goes through one of three apply forms: in place, into another
 * buffer while marking matches of one byte in a bit mask, or in place again after a rewind. Both
 * sides keep a counter that starts at 1, rises before each byte and is not reset by a key change,
 * so counter() must equal the bytes done plus one after every block. Fixed cases then cover
 * wrap-around, the unused last key byte, position 0, one-byte keys, counters past 2^31 and empty
 * keys.
 */
#include "cipher/stream_transform.h"
#include "test_support.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

using namespace Vexlock;
using namespace TestSupport;

namespace {

// The byte-at-a-time rule: counter from 1, increased before each byte, key read per byte.
class ReferenceTransform
{
public:
    // No key is held: apply takes the key on every call, so the caller can pass a different key
    // for each block.
    explicit ReferenceTransform(Direction direction) : m_direction(direction) {}

    void apply(QByteArray& data, qsizetype from, qsizetype size, const QByteArray& key)
    {
        // The position is worked out anew for each byte from the running counter and the size of
        // the key passed in. With key 123, the first byte (counter 2) gets shift 2 and the second
        // (counter 3, position 0) gets none.
        for (qsizetype i = from; i < from + size; ++i) {
            ++m_counter;
            const int shift = DigitShift(key, KeyPosition(m_counter, key.size()));
            const quint8 byte = quint8(data[i]);
            data[i] = char(m_direction == Direction::Encode ? EncodeByte(byte, shift)
                                                            : DecodeByte(byte, shift));
        }
    }

    // Continues as though count bytes had passed already.
    void skip(qint64 count) { m_counter += count; }

private:
    Direction m_direction;
    // This starts at 1 to match StreamTransform's counter before any byte, so the first byte is
    // handled at 2.
    qint64 m_counter = 1;
};

// Keys of every kind a user can type: generated digits, 9s, letters, Cyrillic, blanks,
// the shortest ones and ones far longer than a generated key.
QByteArray randomKey(QRandomGenerator& random)
{
    // The alphabet is built once. As UTF-8, each Cyrillic letter takes two bytes and the euro sign
    // three, and the repeated 9s make that digit more frequent among the bytes drawn.
    static const QByteArray alphabet = QStringLiteral("0123456789999abcXYZ -+ёжЯ€").toUtf8();
    int length = 0;
    // There are five length classes with equal odds: 1, 2, 3 to 11, 190 to 209 (around the longest
    // generated key), and 1000 to 19999.
    switch (random.bounded(5)) {
    case 0:
        length = 1;
        break;
    case 1:
        length = 2;
        break;
    case 2:
        length = int(random.bounded(3, 12));
        break;
    case 3:
        length = int(random.bounded(190, 210));
        break;
    default:
        length = int(random.bounded(1000, 20000)); // longer than the shift pattern
        break;
    }
    QByteArray key;
    // Half the keys are of the generated kind, with digits 0 to 8. The rest pick single bytes from
    // the alphabet, so they can hold parts of multi-byte characters.
    if (random.bounded(2) == 0) {
        for (int i = 0; i < length; ++i)
            key.append(char('0' + random.bounded(9)));
    } else {
        while (key.size() < length)
            key.append(alphabet[random.bounded(alphabet.size())]);
        key.truncate(length); // may split a multi-byte character, as a position count does
    }
    return key;
}

} // namespace

class TestStreamTransform : public QObject
{
    Q_OBJECT

private slots:
    // Random streams cut into random blocks, the key changing between some of them:
    // the block transform must give exactly the bytes of the byte-at-a-time rule, and the
    // marking pass must mark exactly the bytes that hold the value looked for.
    void matchesByteAtATimeRule_data()
    {
        // Each direction runs with its own fixed seed, so a failure repeats.
        QTest::addColumn<Direction>("direction");
        QTest::newRow("encode") << Direction::Encode;
        QTest::newRow("decode") << Direction::Decode;
    }
    void matchesByteAtATimeRule()
    {
        QFETCH(Direction, direction);
        QRandomGenerator random(direction == Direction::Encode ? 7001 : 7002);
        for (int iteration = 0; iteration < 300; ++iteration) {
            // One stream in four is 100,000 to 199,999 bytes, long enough to span many blocks of
            // either size. The rest are 0 to 2999 bytes, which includes the empty stream.
            const qsizetype size =
                random.bounded(4) == 0 ? random.bounded(100000, 200000) : random.bounded(0, 3000);
            const QByteArray original = randomBytes(random, size);
            QByteArray expected = original;
            QByteArray actual = original;
            ReferenceTransform reference(direction);
            StreamTransform transform(direction);

            // The key changes before about a quarter of the blocks, never inside one.
            QByteArray key = randomKey(random);
            qsizetype done = 0;
            while (done < size) {
                if (random.bounded(4) == 0)
                    key = randomKey(random);
                // Blocks are 1 to 39 bytes or 1 to 69,999 bytes, cut to what is left, so both tiny
                // blocks and blocks far longer than a key occur.
                const qsizetype maxBlock = random.bounded(2) ? 40 : 70000;
                const qsizetype block =
                    std::min<qsizetype>(size - done, random.bounded(1, maxBlock));
                // setKey is called before every block, even when the key is unchanged, and that
                // must not disturb the counter.
                transform.setKey(key);
                // The reference works on expected at the same offset and carries its own counter
                // across blocks.
                reference.apply(expected, done, block, key);
                switch (random.bounded(3)) {
                case 0:
                    transform.apply(actual.data() + done, block);
                    break;
                case 1: {
                    // Into another buffer, marking a byte on the encrypted side, which the
                    // source shows when decoding and the result when encoding.
                    const char marked = char(random.bounded(256));
                    // The mask starts as all ones so the checks below see that apply writes every
                    // word it covers. Bits for bytes that do not match must be cleared, and so
                    // must the padding bits past the block, up to the next multiple of 64.
                    std::vector<quint64> marks(std::size_t(block + 63) / 64, ~quint64(0));
                    QByteArray out(block, Qt::Uninitialized);
                    transform.apply(actual.constData() + done, out.data(), block, marked,
                                    marks.data());
                    // When encoding, the bytes on the encrypted side are the output. When decoding
                    // they are the input, taken from actual before it is overwritten below.
                    const QByteArray& encrypted =
                        direction == Direction::Encode ? out : actual.mid(done, block);
                    for (qsizetype i = 0; i < block; ++i)
                        QCOMPARE(bool(marks[std::size_t(i / 64)] >> (i % 64) & 1),
                                 encrypted[i] == marked);
                    for (qsizetype i = block; i < qsizetype(marks.size()) * 64; ++i)
                        QVERIFY(!(marks[std::size_t(i / 64)] >> (i % 64) & 1));
                    // Only now does the output replace the block, so actual still holds the source
                    // during the checks.
                    actual.replace(done, block, out);
                    break;
                }
                default: {
                    // Marked in place, taken back, and done again.
                    std::vector<quint64> marks(std::size_t(block + 63) / 64);
                    // scratch starts as a copy of the untransformed block, is transformed in
                    // place, and then serves as the expected result of the second pass.
                    QByteArray scratch = actual.mid(done, block);
                    transform.apply(scratch.constData(), scratch.data(), block, '|', marks.data());
                    // rewind(block) moves the counter back by block bytes, so the second pass must
                    // reuse the same positions and give the same bytes.
                    transform.rewind(block);
                    QCOMPARE(transform.counter(), done + 1);
                    transform.apply(actual.constData() + done, actual.data() + done, block, '|',
                                    marks.data());
                    QCOMPARE(actual.mid(done, block), scratch);
                    break;
                }
                }
                done += block;
                // The counter must count every byte once, whichever apply form ran and however
                // often the key changed.
                QCOMPARE(transform.counter(), done + 1);
            }
            // Both arrays have the same size, so the search for the first differing byte stays
            // inside them.
            if (actual != expected) {
                qsizetype at = 0;
                while (actual[at] == expected[at])
                    ++at;
                QFAIL(qPrintable(QStringLiteral("iteration %1: first difference at byte %2 of %3")
                                     .arg(iteration)
                                     .arg(at)
                                     .arg(size)));
            }
        }
    }

    // Encoding and then decoding with the same key must give back the original, for every kind of
    // random key.
    void decodingRestoresEncoded()
    {
        QRandomGenerator random(7003);
        for (int iteration = 0; iteration < 100; ++iteration) {
            const QByteArray key = randomKey(random);
            const QByteArray original = randomBytes(random, random.bounded(1, 50000));
            const QByteArray encoded = transformed(original, key, Direction::Encode);
            QCOMPARE(transformed(encoded, key, Direction::Decode), original);
        }
    }

    // The inputs are zero bytes, so each encoded output equals the shifts themselves.
    void fixedExample_data()
    {
        QTest::addColumn<Direction>("direction");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("output");

        // Positions 2, 3, 4, 5, 0, 1, 2: key characters 2..5, none, 1, 2.
        QTest::newRow("encode 6") << Direction::Encode << QByteArray("123456")
                                  << QByteArray(7, '\0') << QByteArray("\2\3\4\5\0\1\2", 7);
        QTest::newRow("decode 6") << Direction::Decode << QByteArray("123456")
                                  << QByteArray("\2\3\4\5\0\1\2", 7) << QByteArray(7, '\0');
        // Key 880 gives positions 2, 0, 1 for three bytes, which means shifts 8, 0, 8. So 0xFA + 8
        // = 0x102 wraps to 0x02, and the middle byte stays as it is.
        QTest::newRow("wraps past 255") << Direction::Encode << QByteArray("880")
                                        << QByteArray("\xfa\xfa\xfa") << QByteArray("\x02\xfa\x02");
        QTest::newRow("wraps below 0") << Direction::Decode << QByteArray("880")
                                       << QByteArray("\x02\xfa\x02") << QByteArray("\xfa\xfa\xfa");
        // Key a9b9 has length 4. Positions 2, 3, 0, 1, 2 read 9, b, nothing, a, 9, and only the
        // digits shift.
        QTest::newRow("letters and nines")
            << Direction::Encode << QByteArray("a9b9") << QByteArray(5, '\0')
            << QByteArray("\x09\0\0\0\x09", 5);
    }
    void fixedExample()
    {
        QFETCH(Direction, direction);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, output);
        QCOMPARE(transformed(input, key, direction), output);
    }

    // For a key of length 7, positions run from 0 to 6 and read only key bytes 0 to 5. So
    // replacing the seventh byte with another digit, a letter or a byte above 0x7F must leave the
    // output the same.
    void lastKeyCharacterIsNeverUsed()
    {
        QRandomGenerator random(7004);
        const QByteArray data = randomBytes(random, 100000);
        const QByteArray encoded = transformed(data, "4718265", Direction::Encode);
        for (const QByteArray& key : {QByteArray("4718260"), QByteArray("4718269"),
                                      QByteArray("471826x"), QByteArray("471826\xd0")})
            QCOMPARE(transformed(data, key, Direction::Encode), encoded);
    }

    // With no zero digit in the key, exactly bytes L-1, 2L-1, ... come out unchanged.
    void onlyPositionZeroPassesUnchanged_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("2") << QByteArray("57");
        QTest::newRow("3") << QByteArray("123");
        QTest::newRow("6") << QByteArray("881234");
        QTest::newRow("200") << QByteArray(200, '8');
    }
    void onlyPositionZeroPassesUnchanged()
    {
        QFETCH(QByteArray, key);
        const qsizetype length = key.size();
        QRandomGenerator random(7005);
        const QByteArray data = randomBytes(random, 50000);
        for (Direction direction : {Direction::Encode, Direction::Decode}) {
            const QByteArray out = transformed(data, key, direction);
            for (qsizetype n = 1; n <= data.size(); ++n) {
                // Byte n (counting from 1) has counter n + 1, which is a multiple of the length
                // exactly when n % length is length - 1. Every other position reads a key digit
                // from 1 to 8, and a shift of 1 to 8 always changes a byte modulo 256.
                const bool positionZero = n % length == length - 1;
                QCOMPARE(out[n - 1] == data[n - 1], positionZero);
            }
        }
    }

    // A key of length 1 has only position 0, so no byte ever shifts, whatever its single character
    // is.
    void keyOfLengthOneChangesNothing()
    {
        QRandomGenerator random(7006);
        const QByteArray data = randomBytes(random, 40000);
        for (const QByteArray& key : {QByteArray("8"), QByteArray("9"), QByteArray("z")}) {
            QCOMPARE(transformed(data, key, Direction::Encode), data);
            QCOMPARE(transformed(data, key, Direction::Decode), data);
        }
    }

    // After two bytes under "123" (positions 2, 0) the key becomes "45": the next bytes
    // have counter values 4 and 5, so positions 0 and 1 of the new key.
    void keyChangeAppliesFromNextByte()
    {
        StreamTransform transform(Direction::Encode);
        QByteArray data(4, '\0');
        transform.setKey("123");
        transform.apply(data.data(), 2);
        transform.setKey("45");
        transform.apply(data.data() + 2, 2);
        QCOMPARE(data, QByteArray("\2\0\0\4", 4));
    }

    // Streams longer than 2^31 bytes keep to the same rule: the counter does not wrap.
    void counterRunsPastThirtyTwoBits()
    {
        // 2^31 leaves 2 modulo 7, so a counter that lost bit 31 would land on other positions and
        // the tail would differ.
        const QByteArray key = "1234567";
        StreamTransform transform(Direction::Encode);
        transform.setKey(key);
        QByteArray block(4 * 1024 * 1024, '\0');
        // The total is 2^31 bytes plus 3 MiB. Whole 4 MiB blocks run while another one still fits.
        // 512 of them reach exactly 2^31 bytes, because one more would pass the total. That leaves
        // a 3 MiB tail lying wholly past 2^31.
        const qint64 total = (qint64(1) << 31) + 3 * 1024 * 1024;
        while (transform.counter() - 1 + block.size() < total)
            transform.apply(block.data(), block.size());
        const qint64 before = transform.counter();
        QByteArray tail(qsizetype(total - (before - 1)), '\0');
        transform.apply(tail.data(), tail.size());
        QCOMPARE(transform.counter(), total + 1);

        ReferenceTransform reference(Direction::Encode);
        QByteArray expected(tail.size(), '\0');
        // skip brings the reference's counter to before, the same as the transform's, so only the
        // tail has to be redone byte by byte.
        reference.skip(before - 1);
        reference.apply(expected, 0, expected.size(), key);
        QCOMPARE(tail, expected);
    }

    // A zero-byte apply needs no key, whether no key was ever set or an empty one was, and it
    // leaves the counter at 1. One byte with an empty key must throw EmptyKeyError and leave the
    // byte as it was.
    void emptyKeyFailsOnlyWhenThereAreBytes()
    {
        StreamTransform transform(Direction::Decode);
        char byte = 'q';
        transform.apply(&byte, 0);
        transform.setKey({});
        transform.apply(&byte, 0);
        QCOMPARE(transform.counter(), 1);
        QVERIFY_THROWS_EXCEPTION(EmptyKeyError, transform.apply(&byte, 1));
        QCOMPARE(byte, 'q');

        // A key cleared in the middle of a stream fails the same way.
        transform.setKey("555");
        transform.apply(&byte, 1);
        transform.setKey({});
        QVERIFY_THROWS_EXCEPTION(EmptyKeyError, transform.apply(&byte, 1));
    }
};

QTEST_GUILESS_MAIN(TestStreamTransform)
#include "test_stream_transform.moc"
