#pragma once

// Shared helpers of the tests of the core code, and through window_test_support.h of the
// window tests: test data, the transform as references, a working folder, files and
// descriptors. QtCore and QtTest only, so the core tests stay free of widgets.

#include "build_config.h"
#include "io/event_pump.h"
#include "stream/block_loop.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QList>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

#include <sys/types.h>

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

// An archive of the members under key, laid out as the writer lays it out.
inline QByteArray archiveOf(const QList<QByteArray>& members, const QByteArray& key)
{
    QByteArray archive;
    for (const QByteArray& member : members)
        archive += transformed(member, key, Vexlock::Direction::Encode) + "|end|";
    return archive;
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

// Reads the file to its end in small reads, so that they span several calls.
inline QByteArray readToEnd(Vexlock::ByteFile& file)
{
    QByteArray all;
    char block[7];
    while (const qsizetype n = file.read(block, sizeof block))
        all.append(block, n);
    return all;
}

// The password record: the MD5 of the password in hex, then whatever follows it.
inline QByteArray recordOf(const QString& password, const QByteArray& filler = "abc")
{
    return QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex() + filler;
}

// Stands in for the event loop: counts the pumps, ends all steps at the given one, and may
// run an action at another (a peer that comes only once the step has waited).
struct CountedPumps
{
    static inline int count = 0;
    static inline int abortAt = 0;
    static inline int actAt = 0;
    static inline std::function<void()> action;
    static void run()
    {
        ++count;
        if (count == actAt && action)
            action();
        if (count == abortAt)
            Vexlock::EventPump::abortAllSteps();
    }
    explicit CountedPumps(int abortAtPump, int actAtPump = 0, std::function<void()> act = {})
    {
        count = 0;
        abortAt = abortAtPump;
        actAt = actAtPump;
        action = std::move(act);
        Vexlock::EventPump::setProcessEventsForTesting(&run);
    }
    ~CountedPumps()
    {
        Vexlock::EventPump::setProcessEventsForTesting(nullptr);
        Vexlock::EventPump::resetAbortForTesting();
        action = {};
    }
    CountedPumps(const CountedPumps&) = delete;
    CountedPumps& operator=(const CountedPumps&) = delete;
};

// While it lives, every block of a step pumps first: the n-th pump of a file's step comes
// after its first n - 1 blocks, whatever the time they took.
struct PumpBeforeEveryBlock
{
    PumpBeforeEveryBlock() { Vexlock::EventPump::setDueBeforeEveryBlockForTesting(true); }
    ~PumpBeforeEveryBlock() { Vexlock::EventPump::setDueBeforeEveryBlockForTesting(false); }
    PumpBeforeEveryBlock(const PumpBeforeEveryBlock&) = delete;
    PumpBeforeEveryBlock& operator=(const PumpBeforeEveryBlock&) = delete;
};

// size digits 0..9 and the same for the same seed: a key as a user may type or paste it.
inline QString typedDigits(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QString digits(size, Qt::Uninitialized);
    for (QChar& c : digits)
        c = QChar(u'0' + random.bounded(10));
    return digits;
}

void writeFile(const QString& path, const QByteArray& bytes);

// The file's bytes, or a mark no test writes when it cannot be read: a missing file never
// passes for an empty one.
QByteArray readFile(const QString& path);
inline const QByteArray Unreadable = QByteArrayLiteral("<unreadable>");

// The password whose record the build ships, the one the gates name.
inline const QString DefaultPassword = QStringLiteral(VEXLOCK_DEFAULT_PASSWORD);

// A temporary folder made the current directory for the test's life, holding the record of
// the default password unless told otherwise.
class WorkDir
{
public:
    explicit WorkDir(bool withRecord = true);
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    QString path(const QString& name = {}) const;

private:
    QString m_previous;
    QTemporaryDir m_dir;
};

// The user nobody, for as long as it lives, where the tests run as root: permission bits then
// stop the program as they stop a user. The real user stays root, to come back to.
class AsNobody
{
public:
    AsNobody();
    ~AsNobody();
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;
    bool ok() const { return m_ok; }

private:
    std::vector<gid_t> m_groups;
    bool m_ok = false;
};

// Another process holding flock() on a file, as another process of the program holds the file
// it reads (Shared) or writes (Exclusive), from its making until its end: flock(1), which opens
// the file itself. Made once flock(1) says it holds the lock; held() is false when it could not.
class HeldLock
{
public:
    enum class Kind
    {
        Shared,
        Exclusive,
    };
    HeldLock(const QString& path, Kind kind);
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool held() const { return m_held; }

private:
    std::unique_ptr<QProcess> m_holder;
    bool m_held = false;
};

// Whether another process could take a lock of kind on the file now (flock -n).
bool othersMayLock(const QString& path, HeldLock::Kind kind);

// Files the process holds open under folder (and /dev/full, the tests' full disk), to show
// that a step closed every file it opened. Qt opens descriptors of its own lazily (fonts,
// caches, file-system watchers), so only files of the test's own count.
QStringList testFilesHeld(const QString& folder = QDir::tempPath());
inline int openDescriptors()
{
    return int(testFilesHeld().size());
}

} // namespace TestSupport
