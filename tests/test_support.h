#pragma once

// Shared helpers of the tests of the core code, and through window_test_support.h of the
// window tests: test data, the transform as references, files and descriptors. QtCore and
// QtTest only, so the core tests stay free of widgets.

#include "cipher/stream_transform.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QTest>

namespace TestSupport {

inline QByteArray randomBytes(QRandomGenerator& random, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// The same bytes for the same seed, so a failure replays.
inline QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    return randomBytes(random, size);
}

// The whole buffer through one StreamTransform, as a single call.
inline QByteArray transformed(QByteArray bytes, const QByteArray& key, Vexlock::Direction direction)
{
    Vexlock::StreamTransform transform(direction);
    transform.setKey(key);
    transform.apply(bytes.data(), bytes.size());
    return bytes;
}

// Byte by byte, as the rule reads: the n-th byte (from 1) uses counter n + 1.
inline QByteArray byteByByte(const QByteArray& input, const QByteArray& key,
                             Vexlock::Direction direction)
{
    QByteArray out(input.size(), Qt::Uninitialized);
    for (qsizetype n = 0; n < input.size(); ++n) {
        const int shift = Vexlock::DigitShift(key, Vexlock::KeyPosition(n + 2, key.size()));
        const quint8 byte = quint8(input[n]);
        out[n] = char(direction == Vexlock::Direction::Encode ? Vexlock::EncodeByte(byte, shift)
                                                              : Vexlock::DecodeByte(byte, shift));
    }
    return out;
}

// The password record: the MD5 of the password in hex, then whatever follows it.
inline QByteArray recordOf(const QString& password, const QByteArray& filler = "abc")
{
    return QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex() + filler;
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The file's bytes, or a mark no test writes when it cannot be read: a missing file never
// passes for an empty one.
inline QByteArray readExisting(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// Every descriptor the process holds, whatever it refers to.
inline int processDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                   .size());
}

} // namespace TestSupport
