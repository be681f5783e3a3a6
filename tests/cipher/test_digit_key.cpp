/*
 * Qt Test cases for the digit-key layer of the cipher: reading a typed key length, reading
 * integers in several notations, mapping a byte counter to a key position and that position to a
 * shift, shifting single bytes, and drawing random keys. The data tables state the rules by
 * example. A key length is kept between 3 and 200 and reports the text that should replace the
 * field, and a position is the counter modulo the key length. Keys come from GenerateDigitKey,
 * which a test can reroute with setKeyGeneratorForTesting; cleanup undoes that after every test
 * function. The statistical checks use enough draws that a fair generator fails only with a tiny
 * probability.
 */
#include "cipher/digit_key.h"
#include "io/internal_error.h"

#include <QRandomGenerator>
#include <QTest>

#include <array>
#include <limits>

using namespace Vexlock;

class TestDigitKey : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls cleanup after each test function, so a generator replaced by one test cannot
    // reach the next; passing an empty function restores the normal one.
    void cleanup() { setKeyGeneratorForTesting({}); }

    // Each row gives the typed text, the length it must yield and, when the text is clamped or
    // refused, the text that must replace it. Inside 3..200 the text stands. Above 200 the length
    // clamps to 200. Anything below 3 or unreadable falls back to 3.
    void readKeyLength_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("replacement"); // empty: the field keeps its text

        QTest::newRow("6") << "6" << 6 << "";
        QTest::newRow("3") << "3" << 3 << "";
        QTest::newRow("200") << "200" << 200 << "";
        // Leading blanks and tabs are skipped before the number.
        QTest::newRow("leading blank") << " 6" << 6 << "";
        QTest::newRow("leading tab") << "\t6" << 6 << "";
        // 201 and the largest int are readable but too big, so they clamp to 200 instead of
        // falling back to 3.
        QTest::newRow("201") << "201" << 200 << "200";
        QTest::newRow("int max") << "2147483647" << 200 << "200";
        QTest::newRow("2") << "2" << 3 << "3";
        QTest::newRow("0") << "0" << 3 << "3";
        QTest::newRow("-5") << "-5" << 3 << "3";
        QTest::newRow("letters") << "abc" << 3 << "3";
        // A trailing blank or letter makes the whole text unreadable, so the result is 3, not 6.
        QTest::newRow("trailing blank") << "6 " << 3 << "3";
        QTest::newRow("trailing letter") << "6a" << 3 << "3";
        // 2147483648 does not fit a qint32, so it counts as unreadable and gives 3, unlike 201,
        // which is clamped.
        QTest::newRow("over int max") << "2147483648" << 3 << "3";
        QTest::newRow("empty") << "" << 3 << "3";
        // A 256-character text is refused even though it ends in a valid digit, while 255
        // characters still read as 6. The limit is on the length of the text, not on its value.
        QTest::newRow("256 bytes") << QString(255, u' ') + u'6' << 3 << "3";
        QTest::newRow("255 bytes") << QString(254, u' ') + u'6' << 6 << "";
        // The same prefixes as readInteger: $ and 0x for hex, % for binary, & for octal. $10 is
        // 16, %101 is 5 and &17 is 15.
        QTest::newRow("dollar hex") << "$10" << 16 << "";
        QTest::newRow("0x hex") << "0x0C" << 12 << "";
        QTest::newRow("binary") << "%101" << 5 << "";
        QTest::newRow("octal") << "&17" << 15 << "";
        // $FFFFFFFF is read as -1 in 32 bits, which is below 3, so it falls back.
        QTest::newRow("hex all ones") << "$FFFFFFFF" << 3 << "3";
        QTest::newRow("int min") << "-2147483648" << 3 << "3";
        // A fullwidth digit is not an ASCII digit, so it is refused.
        QTest::newRow("fullwidth digit") << QStringLiteral("\uFF16") << 3 << "3";
    }
    void readKeyLength()
    {
        QFETCH(QString, text);
        QFETCH(int, length);
        QFETCH(QString, replacement);

        const KeyLength result = ReadKeyLength(text);
        QCOMPARE(result.length, length);
        // value_or keeps the comparison from throwing when the optional is unexpectedly empty, so
        // a missing replacement fails as a plain mismatch.
        if (replacement.isEmpty())
            QVERIFY(!result.replacement.has_value());
        else
            QCOMPARE(result.replacement.value_or(QString()), replacement);
    }

    // readInteger returns a qint32 and gives 0 for any text it cannot read, so 0 is also the
    // failure value. Hex, binary and octal digits fill 32 unsigned bits that are then taken as
    // signed, while decimal must fit the signed range.
    void readInteger_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint32>("value");

        QTest::newRow("plus") << QByteArray("+7") << 7;
        QTest::newRow("minus") << QByteArray("-7") << -7;
        // Blanks and tabs may come before the sign, but a blank between sign and digits is refused
        // (row 'blank after sign').
        QTest::newRow("blanks then sign") << QByteArray(" \t -12") << -12;
        // A bare x or X is a hex prefix, as are 0x and $. Hex digits ignore case: XAb is 0xAB =
        // 171.
        QTest::newRow("x lower") << QByteArray("x1f") << 31;
        QTest::newRow("X upper") << QByteArray("XAb") << 171;
        QTest::newRow("0X") << QByteArray("0X10") << 16;
        QTest::newRow("negative hex") << QByteArray("-$10") << -16;
        // $FFFFFFFF is all 32 bits set, read as -1. With a minus sign in front, it negates to 1.
        QTest::newRow("hex all ones") << QByteArray("$FFFFFFFF") << -1;
        QTest::newRow("negated all ones") << QByteArray("-$FFFFFFFF") << 1;
        // Bit 31 alone gives the most negative qint32 instead of an overflow.
        QTest::newRow("hex sign bit")
            << QByteArray("$80000000") << std::numeric_limits<qint32>::min();
        // A hex value above 32 bits fails with 0. So do 33 binary digits and the octal
        // 40000000000, which is 2^32; 37777777777 is 2^32 - 1.
        QTest::newRow("hex over 32 bits") << QByteArray("$100000000") << 0;
        QTest::newRow("binary 32 ones") << QByteArray("%11111111111111111111111111111111") << -1;
        QTest::newRow("binary 33 digits") << QByteArray("%100000000000000000000000000000000") << 0;
        QTest::newRow("octal all ones") << QByteArray("&37777777777") << -1;
        QTest::newRow("octal over 32 bits") << QByteArray("&40000000000") << 0;
        // Decimal keeps to the signed range: -2147483648 reads, -2147483649 fails with 0.
        QTest::newRow("int min") << QByteArray("-2147483648") << std::numeric_limits<qint32>::min();
        QTest::newRow("below int min") << QByteArray("-2147483649") << 0;
        QTest::newRow("int max") << QByteArray("2147483647") << std::numeric_limits<qint32>::max();
        // Leading zeros do not count toward any digit limit, whether there are 250 of them or they
        // follow a hex prefix.
        QTest::newRow("many leading zeros") << QByteArray(250, '0') + "12" << 12;
        QTest::newRow("zeros after prefix") << QByteArray("$000000000000FF") << 255;
        QTest::newRow("only zeros") << QByteArray("000") << 0;
        // A sign or prefix with no digits after it fails.
        QTest::newRow("sign alone") << QByteArray("-") << 0;
        QTest::newRow("blanks alone") << QByteArray("  ") << 0;
        QTest::newRow("prefix alone") << QByteArray("$") << 0;
        QTest::newRow("sign and prefix alone") << QByteArray("-0x") << 0;
        QTest::newRow("two signs") << QByteArray("--1") << 0;
        QTest::newRow("sign after prefix") << QByteArray("$-1") << 0;
        QTest::newRow("blank inside") << QByteArray("1 2") << 0;
        QTest::newRow("binary digit 2") << QByteArray("%12") << 0;
        QTest::newRow("octal digit 8") << QByteArray("&18") << 0;
        QTest::newRow("hex letter g") << QByteArray("$1g") << 0;
        QTest::newRow("hex letter in decimal") << QByteArray("1f") << 0;
        QTest::newRow("blank after sign") << QByteArray("- 1") << 0;
        // Only blanks and tabs are skipped, so a leading newline makes the text unreadable.
        QTest::newRow("newline leading") << QByteArray("\n6") << 0;
        // The two-byte array holds a real NUL after the 6. It counts as a bad character instead of
        // ending the text early.
        QTest::newRow("nul byte") << QByteArray("6\0", 2) << 0;
    }
    void readInteger()
    {
        QFETCH(QByteArray, text);
        QFETCH(qint32, value);
        QCOMPARE(Vexlock::readInteger(text), value);
    }

    // Every 32-bit value written in each notation reads back as itself.
    void readIntegerRoundTrip()
    {
        // A fixed seed makes a failure repeat. The first six values are edge cases and the other
        // 1994 are random.
        QRandomGenerator random(20240601);
        std::array<quint32, 6> fixed{0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x80000001u};
        for (int i = 0; i < 2000; ++i) {
            // bits is the unsigned pattern and value its signed reading. Decimal is written signed
            // and the other bases unsigned, and every form must come back as value. For 0x80000000
            // that means -2147483648 in decimal and 80000000 in hex.
            const quint32 bits = i < int(fixed.size()) ? fixed[i] : random.generate();
            const qint32 value = qint32(bits);
            QCOMPARE(Vexlock::readInteger(QByteArray::number(value)), value);
            QCOMPARE(Vexlock::readInteger("$" + QByteArray::number(bits, 16)), value);
            // Upper-case hex after 0x checks that case does not matter after that prefix either.
            QCOMPARE(Vexlock::readInteger("0x" + QByteArray::number(bits, 16).toUpper()), value);
            QCOMPARE(Vexlock::readInteger("%" + QByteArray::number(bits, 2)), value);
            QCOMPARE(Vexlock::readInteger("&" + QByteArray::number(bits, 8)), value);
        }
    }

    // The counter starts at 1 and rises before each byte, so byte 1 has counter 2. The expected
    // position is counter modulo key length: with length 6, counters 2..7 give 2, 3, 4, 5, 0, 1.
    void keyPosition_data()
    {
        QTest::addColumn<int>("keyLength");
        QTest::addColumn<QList<int>>("positions"); // for bytes 1, 2, 3, ...

        QTest::newRow("length 6") << 6 << QList<int>{2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1};
        QTest::newRow("length 3") << 3 << QList<int>{2, 0, 1, 2, 0, 1, 2, 0, 1};
        QTest::newRow("length 2") << 2 << QList<int>{0, 1, 0, 1, 0, 1};
        // With length 1 every counter lands on position 0.
        QTest::newRow("length 1") << 1 << QList<int>{0, 0, 0, 0, 0};
    }
    void keyPosition()
    {
        QFETCH(int, keyLength);
        QFETCH(QList<int>, positions);
        // This follows the stream rule: the counter rises before each call, so the first position
        // checked is that of counter 2.
        qint64 counter = 1;
        for (int position : positions) {
            ++counter;
            QCOMPARE(KeyPosition(counter, keyLength), position);
        }
    }

    // KeyPosition takes a qint64 counter, so positions keep cycling past 2^31. 2147483647 = 6 ×
    // 357913941 + 1 gives 1. 4294967297 leaves 97 modulo 200. 2^40 modulo 7 is 2, because 2^3
    // leaves 1.
    void keyPositionPastThirtyTwoBits_data()
    {
        QTest::addColumn<qint64>("counter");
        QTest::addColumn<int>("keyLength");
        QTest::addColumn<int>("position");

        QTest::newRow("int max") << qint64(2147483647) << 6 << 1;
        QTest::newRow("2^31") << qint64(2147483648) << 6 << 2;
        QTest::newRow("2^32 + 1") << qint64(4294967297) << 200 << 97;
        QTest::newRow("2^40") << (qint64(1) << 40) << 7 << 2;
    }
    void keyPositionPastThirtyTwoBits()
    {
        QFETCH(qint64, counter);
        QFETCH(int, keyLength);
        QFETCH(int, position);
        QCOMPARE(KeyPosition(counter, keyLength), position);
    }

    void keyPositionOfEmptyKeyFails()
    {
        // A zero-length key has no positions, and KeyPosition must throw EmptyKeyError for it.
        QVERIFY_THROWS_EXCEPTION(EmptyKeyError, KeyPosition(2, 0));
    }

    // Position p takes its shift from key byte p - 1 when that byte is an ASCII digit, and 0
    // otherwise; position 0 always gives 0. So position 1 of 987 reads 9. The last key byte is
    // never reached, because positions stop at length - 1.
    void digitShift_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("shift");

        QTest::newRow("position 0") << QByteArray("987") << 0 << 0;
        QTest::newRow("first byte") << QByteArray("987") << 1 << 9;
        QTest::newRow("second byte") << QByteArray("907") << 2 << 0;
        QTest::newRow("nine") << QByteArray("093") << 2 << 9;
        QTest::newRow("letter") << QByteArray("1a3") << 2 << 0;
        QTest::newRow("blank") << QByteArray("1 3") << 2 << 0;
        // '/' sits just below '0' in ASCII and ':' just above '9', so these rows test both ends of
        // the digit check.
        QTest::newRow("slash below 0") << QByteArray("1/3") << 2 << 0;
        QTest::newRow("colon above 9") << QByteArray("1:3") << 2 << 0;
        // ж takes two bytes in UTF-8, so 1ж3 is four bytes. Position 2 reads the first byte of ж
        // and gives 0, while position 4 reads the 3, so positions count bytes, not characters.
        QTest::newRow("multi-byte letter") << QStringLiteral("1ж3").toUtf8() << 2 << 0;
        QTest::newRow("after multi-byte letter") << QStringLiteral("1ж3").toUtf8() << 4 << 3;
    }
    void digitShift()
    {
        QFETCH(QByteArray, key);
        QFETCH(int, position);
        QFETCH(int, shift);
        QCOMPARE(DigitShift(key, position), shift);
    }

    // Encoding adds the shift modulo 256 and decoding subtracts it. For example, 250 + 8 = 258
    // wraps to 2, and decoding 2 by 8 gives 250 back.
    void byteArithmetic_data()
    {
        QTest::addColumn<int>("plain");
        QTest::addColumn<int>("shift");
        QTest::addColumn<int>("encoded");

        QTest::newRow("250 + 8") << 250 << 8 << 2;
        QTest::newRow("255 + 3") << 255 << 3 << 2;
        QTest::newRow("253 + 4") << 253 << 4 << 1;
        QTest::newRow("0 + 9") << 0 << 9 << 9;
        QTest::newRow("shift 0") << 77 << 0 << 77;
        QTest::newRow("255 + 0") << 255 << 0 << 255;
    }
    void byteArithmetic()
    {
        QFETCH(int, plain);
        QFETCH(int, shift);
        QFETCH(int, encoded);
        // Every row is checked in both directions, so decoding must undo encoding across the wrap.
        QCOMPARE(int(EncodeByte(quint8(plain), shift)), encoded);
        QCOMPARE(int(DecodeByte(quint8(encoded), shift)), plain);
    }

    // A generated key must have the requested length and use only the digits 0 to 8; a 9 never
    // appears.
    void generatedKeysUseDigitsZeroToEight_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("3") << 3;
        QTest::newRow("6") << 6;
        QTest::newRow("200") << 200;
    }
    void generatedKeysUseDigitsZeroToEight()
    {
        QFETCH(int, length);
        // 50 keys per length make a stray 9 or a wrong length likely to show, and the failing key
        // is printed.
        for (int i = 0; i < 50; ++i) {
            const QByteArray key = GenerateDigitKey(length);
            QCOMPARE(key.size(), length);
            for (char c : key)
                QVERIFY2(c >= '0' && c <= '8', key.constData());
        }
    }

    // Two 40-digit keys over nine digits coincide with probability 9^-40, so equal keys mean the
    // generator repeats itself.
    void successiveKeysDiffer()
    {
        const QByteArray first = GenerateDigitKey(40);
        const QByteArray second = GenerateDigitKey(40);
        QVERIFY(first != second);
    }

    // 90,000 digits, 8 degrees of freedom: the chi-square statistic lies above 50 with
    // probability about 1e-7, while a digit favoured by one part in twenty lands far above.
    void digitsAreUniform()
    {
        // There are ten counters, so a 9 can be counted and checked to be zero instead of indexing
        // out of range.
        std::array<int, 10> counts{};
        const int keys = 450;
        for (int i = 0; i < keys; ++i)
            for (char c : GenerateDigitKey(MaxKeyLength))
                ++counts[c - '0'];
        QCOMPARE(counts[9], 0);
        // Each of the nine digits should appear a ninth of the time, which is 10,000 each for
        // 90,000 digits.
        const double expected = keys * MaxKeyLength / 9.0;
        double chiSquare = 0;
        for (int d = 0; d < 9; ++d)
            chiSquare += (counts[d] - expected) * (counts[d] - expected) / expected;
        // The statistic is printed on failure, so a near miss can be told from a broken generator.
        QVERIFY2(chiSquare < 50, qPrintable(QString::number(chiSquare)));
    }

    // drawUniform(bound) must return a value from 0 to bound - 1 for bounds from 1 up to 2^32 - 1;
    // bound 1 can only give 0.
    void drawUniformStaysBelowBound_data()
    {
        QTest::addColumn<quint32>("bound");
        QTest::newRow("1") << 1u;
        QTest::newRow("26") << 26u;
        QTest::newRow("just over half the range") << 0x80000001u;
        QTest::newRow("full range less one") << 0xFFFFFFFFu;
    }
    void drawUniformStaysBelowBound()
    {
        QFETCH(quint32, bound);
        for (int i = 0; i < 2000; ++i)
            QVERIFY(drawUniform(bound) < bound);
    }

    // 10,400 draws over 26 values expect 400 of each. Every count must fall between 250 and 550,
    // and a value that is never drawn fails.
    void drawUniformCoversEveryLetter()
    {
        std::array<int, 26> counts{};
        for (int i = 0; i < 26 * 400; ++i)
            ++counts[drawUniform(26)];
        for (int count : counts)
            QVERIFY(count > 250 && count < 550);
    }

    // A zero bound leaves no value to return and must raise InternalError.
    void drawUniformRejectsZeroBound() { QVERIFY_THROWS_EXCEPTION(InternalError, drawUniform(0)); }

    // While the test generator is set, GenerateDigitKey returns its result and passes it the
    // requested length. After the reset, asked stays 6, which shows the test generator is no
    // longer called, and the normal key still has the requested length.
    void testGeneratorDecidesKeysUntilReset()
    {
        int asked = -1;
        setKeyGeneratorForTesting([&asked](int length) {
            asked = length;
            return QByteArray("012345");
        });
        QCOMPARE(GenerateDigitKey(6), QByteArray("012345"));
        QCOMPARE(asked, 6);

        setKeyGeneratorForTesting({});
        const QByteArray key = GenerateDigitKey(6);
        QCOMPARE(key.size(), 6);
        QCOMPARE(asked, 6);
    }
};

// This builds main with a QCoreApplication, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestDigitKey)
#include "test_digit_key.moc"
