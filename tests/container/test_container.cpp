#include "container/container.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

#include <csignal>
#include <limits>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vexlock;

using Boundaries = std::vector<qint64>;
Q_DECLARE_METATYPE(Boundaries)

namespace {

const QByteArray Sep("|end|");

// The reader's scan as the format describes it: a window of the last five bytes read.
Boundaries byteWindowBoundaries(const QByteArray& data)
{
    quint8 x1 = 0, x2 = 0, x3 = 0, x4 = 0, x5 = 0;
    qint64 k = 0;
    Boundaries found;
    for (const char c : data) {
        ++k;
        x5 = x4;
        x4 = x3;
        x3 = x2;
        x2 = x1;
        x1 = quint8(c);
        if (x5 == 0x7C && x4 == 0x65 && x3 == 0x6E && x2 == 0x64 && x1 == 0x7C)
            found.push_back(k);
    }
    return found;
}

// One stream through the digit-key transform, byte by byte: counter from 1, raised before each
// byte, position counter mod L, shift the digit at that 1-based key index (0 at position 0).
QByteArray referenceTransform(const QByteArray& in, const QByteArray& key, int sign)
{
    QByteArray out = in;
    qint64 counter = 1;
    for (qsizetype n = 0; n < in.size(); ++n) {
        ++counter;
        const qint64 position = counter % key.size();
        int shift = 0;
        if (position != 0) {
            const char c = key[position - 1];
            if (c >= '0' && c <= '9')
                shift = c - '0';
        }
        out[n] = char(quint8(in[n]) + sign * shift);
    }
    return out;
}
QByteArray referenceEncode(const QByteArray& in, const QByteArray& key)
{
    return referenceTransform(in, key, 1);
}
QByteArray referenceDecode(const QByteArray& in, const QByteArray& key)
{
    return referenceTransform(in, key, -1);
}

// Feeds the data in random pieces, or all at once.
Boundaries scanInPieces(const QByteArray& data, QRandomGenerator& random, bool whole,
                        qint64* position)
{
    SeparatorMatcher matcher;
    Boundaries found;
    qsizetype offset = 0;
    while (offset < data.size()) {
        // Mostly small pieces, so partial separators straddle piece ends often.
        const qsizetype wanted = whole                    ? data.size()
                                 : random.bounded(8) == 0 ? random.bounded(200) + 1
                                                          : random.bounded(7) + 1;
        const qsizetype piece = std::min(wanted, data.size() - offset);
        for (qsizetype done = 0; done < piece;) {
            const auto step = matcher.next(data.constData() + offset + done, piece - done);
            if (step.consumed <= 0)
                qFatal("the matcher made no progress");
            done += step.consumed;
            if (step.boundary)
                found.push_back(matcher.position());
        }
        offset += piece;
    }
    *position = matcher.position();
    return found;
}

// Random bytes rich in separators, their pieces and overlaps.
QByteArray trickyBytes(QRandomGenerator& random)
{
    static const QByteArrayList tokens = {
        "|end|", "|end|end|", "|end|end|end|", "|",     "|e",       "|en", "|end", "end|", "nd|",
        "d|",    "||end|",    "|end||",        "|ned|", "|en|end|", "e",   "n",    "d"};
    QByteArray data;
    const int count = random.bounded(300);
    for (int i = 0; i < count; ++i) {
        if (random.bounded(3) == 0) {
            data += tokens[random.bounded(tokens.size())];
        } else {
            const int run = random.bounded(6);
            for (int j = 0; j < run; ++j)
                data += char(random.bounded(256));
        }
    }
    return data;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Slot 1, then the end of every separator the scan finds, past the table's too.
Boundaries slotsOf(const QString& archive)
{
    EventPump pump;
    Boundaries bounds{0};
    scanArchive(archive, pump, [&bounds](qint64 end) { bounds.push_back(end); });
    return bounds;
}

qint64 memberLength(const Boundaries& bounds, qint64 m)
{
    return bounds[size_t(m)] - bounds[size_t(m - 1)] - Sep.size();
}

// What the forward-only reader restores, byte by byte from the format's rules: positions follow
// the boundaries and five bytes are passed after a member when another follows. Reading past the
// end fails the member being read, whose output keeps the bytes read before the end. A reader
// with a table of maxMembers restores that many and then fails for the members past them.
struct Extracted
{
    QByteArrayList members; // those whose extraction succeeded
    QByteArray failedPart;  // the output of the member whose extraction failed
    bool fails = false;
    bool tooMany = false;
};
Extracted referenceExtract(const QByteArray& archive, const QByteArray& key,
                           qint64 maxMembers = std::numeric_limits<qint64>::max())
{
    Boundaries ends = byteWindowBoundaries(archive);
    Extracted result;
    if (qint64(ends.size()) > maxMembers) {
        ends.resize(std::size_t(maxMembers));
        result.tooMany = true;
    }
    qsizetype pos = 0;
    for (size_t m = 0; m < ends.size(); ++m) {
        const qint64 start = m == 0 ? 0 : ends[m - 1];
        const qint64 length = ends[m] - start - Sep.size();
        QByteArray plain;
        if (length > 0) {
            plain = referenceDecode(archive.mid(pos, length), key);
            pos += length;
        }
        const bool another = m + 1 < ends.size();
        if (pos > archive.size() || (another && pos + Sep.size() > archive.size())) {
            result.failedPart = plain;
            result.fails = true;
            return result;
        }
        result.members << plain;
        if (another)
            pos += Sep.size();
    }
    return result;
}

// Keeps what a one-pass extraction hands on, and checks that it comes in the promised order.
class RecordingSink : public MemberSink
{
public:
    QByteArrayList ended; // members whose separator came
    QByteArray current;   // the bytes of a member begun and not ended
    bool open = false;
    bool inOrder = true;

    void begin(qint64 m) override
    {
        inOrder = inOrder && !open && m == ended.size() + 1;
        open = true;
        current.clear();
    }
    void write(const char* data, qsizetype size) override
    {
        inOrder = inOrder && open && size > 0;
        current.append(data, size);
    }
    void end(qint64 m) override
    {
        inOrder = inOrder && open && m == ended.size() + 1;
        ended << current;
        open = false;
    }
    void drop(qint64 m) override
    {
        inOrder = inOrder && open && m == ended.size() + 1;
        open = false;
    }
};

// Writes bytes into a named pipe in pieces of random sizes, so that its reader meets every
// kind of short read.
class PipeWriter
{
public:
    PipeWriter(const QString& pipe, const QByteArray& bytes, quint32 seed)
        : m_thread([name = QFile::encodeName(pipe), bytes, seed] {
              // A reader that stops early makes the write fail, not the test end.
              sigset_t pipeSignal;
              sigemptyset(&pipeSignal);
              sigaddset(&pipeSignal, SIGPIPE);
              pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
              QRandomGenerator random(seed);
              const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
              if (fd < 0)
                  return;
              for (qsizetype done = 0; done < bytes.size();) {
                  const qsizetype piece = std::min<qsizetype>(
                      bytes.size() - done, random.bounded(4) == 0
                                               ? random.bounded(3 * int(BlockSize)) + 1
                                               : random.bounded(9) + 1);
                  const ssize_t n = ::write(fd, bytes.constData() + done, size_t(piece));
                  if (n <= 0)
                      break;
                  done += n;
                  if (random.bounded(8) == 0)
                      std::this_thread::yield();
              }
              ::close(fd);
          })
    {
    }
    ~PipeWriter() { m_thread.join(); }
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

private:
    std::thread m_thread;
};

// Archives where the boundaries alone decide what a reader restores.
void addTrickyArchives()
{
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("one empty member") << Sep;
    QTest::newRow("nine bytes") << QByteArray("|end|end|");
    QTest::newRow("member ends in |end") << QByteArray("abc|end|end|xyz|end|uvw|end|");
    QTest::newRow("member starts with end|") << QByteArray("ab|end|end|cd|end|");
    QTest::newRow("trailing bytes") << QByteArray("abc|end|de|en");
    QTest::newRow("trailing bytes after a member of length -1") << QByteArray("a|end|end|bcdefgh");
    QTest::newRow("stream ahead, archive ends in the skipped bytes")
        << QByteArray("a|end|end|bb|end|c");
    QTest::newRow("stream ahead, archive ends in a member") << QByteArray("|end|end|abc|end|");
    // Past six overlapping separators the stream runs beyond the end.
    QTest::newRow("flood of eight") << QByteArray("|end|end|end|end|end|end|end|end|");
    QTest::newRow("flood of five, then bytes") << QByteArray("|end|end|end|end|end|xyzuvw");
    QTest::newRow("separator split by bars") << QByteArray("||end||end|||");
    // Overlaps straddling the ends of the read blocks, by a byte more each time.
    for (int before = 0; before <= 9; ++before) {
        QByteArray data(2 * BlockSize + 50, 'a');
        data.replace(BlockSize - before, 9, "|end|end|");
        data.replace(2 * BlockSize - before, 5, Sep);
        QTest::addRow("overlap %d before a block's end", before) << data;
    }
}

} // namespace

class TestContainer : public QObject
{
    Q_OBJECT

    TestSupport::WorkDir m_dir{false};
    int m_files = 0;

    QString path(const QString& name) const { return m_dir.path(name); }
    QString freshPath() { return path(QStringLiteral("f%1").arg(++m_files)); }
    QString fileWith(const QByteArray& bytes)
    {
        const QString p = freshPath();
        writeAll(p, bytes);
        return p;
    }

    // Writes the members as one archive with the key; returns its path.
    QString writeArchive(const QByteArrayList& members, const QByteArray& key)
    {
        EventPump pump;
        QStringList sources;
        for (const QByteArray& member : members)
            sources << fileWith(member);
        const QString archive = freshPath();
        ArchiveWriter writer;
        writer.create(archive, sources.value(0));
        for (const QString& source : sources) {
            ByteFile in = ByteFile::openForReading(source);
            writer.appendMember(in, key, pump);
            in.close();
        }
        writer.finish();
        return archive;
    }

    // Scans and extracts every member into a file of its own; returns their contents.
    QByteArrayList readArchive(const QString& archive, const QByteArray& key,
                               qint64* count = nullptr)
    {
        EventPump pump;
        ArchiveReader reader;
        QByteArrayList restored;
        if (reader.scan(archive, pump) == 0)
            return restored;
        bool more = true;
        for (qint64 m = 1; more; ++m) {
            const QString out = freshPath();
            ByteFile output = ByteFile::createForWriting(out, archive);
            if (m == 1)
                reader.open(archive);
            try {
                more = reader.extractMember(
                    m, [&key] { return key; }, pump, output);
            } catch (const TooManyMembersError&) {
                // Past the table: the member before the error is whole.
                more = false;
            }
            output.close();
            restored << readAll(out);
        }
        if (reader.isOpen())
            reader.close();
        if (count)
            *count = reader.table().count();
        return restored;
    }

    // Writes the members into a memory device and extracts them again from it; returns the
    // archive's bytes and the members restored.
    std::pair<QByteArray, QByteArrayList> roundTripInMemory(const QByteArrayList& members,
                                                            const QByteArray& key)
    {
        EventPump pump;
        MemoryDevice archive;
        MemoryDevice member;
        ArchiveWriter writer;
        writer.create(ByteFile::createForWriting(archive));
        for (const QByteArray& bytes : members) {
            member.setBytes(bytes);
            ByteFile in = ByteFile::openForReading(member);
            writer.appendMember(in, key, pump);
        }
        writer.finish();

        ArchiveReader reader;
        ByteFile scanned = ByteFile::openForReading(archive);
        QByteArrayList restored;
        if (reader.scan(scanned, pump) == 0)
            return {archive.bytes(), restored};
        reader.open(ByteFile::openForReading(archive));
        bool more = true;
        for (qint64 m = 1; more; ++m) {
            ByteFile output = ByteFile::createForWriting(member);
            try {
                more = reader.extractMember(
                    m, [&key] { return key; }, pump, output);
            } catch (const TooManyMembersError&) {
                more = false;
            }
            output.close();
            restored << member.bytes();
        }
        if (reader.isOpen())
            reader.close();
        return {archive.bytes(), restored};
    }

    // Scans and extracts member after member until the last, or until one fails.
    Extracted extractAll(const QString& archive, const QByteArray& key)
    {
        EventPump pump;
        ArchiveReader reader;
        Extracted result;
        if (reader.scan(archive, pump) == 0)
            return result;
        reader.open(archive);
        for (qint64 m = 1;; ++m) {
            const QString out = freshPath();
            ByteFile output = ByteFile::createForWriting(out, archive);
            bool more = false;
            try {
                more = reader.extractMember(
                    m, [&key] { return key; }, pump, output);
            } catch (const FileError&) {
                output.close();
                result.failedPart = readAll(out);
                result.fails = true;
                return result;
            } catch (const TooManyMembersError&) {
                output.close();
                result.members << readAll(out);
                result.tooMany = true;
                return result;
            }
            output.close();
            result.members << readAll(out);
            if (!more)
                break;
        }
        reader.close();
        return result;
    }

private slots:

    void matcherFindsWhatTheByteWindowFinds()
    {
        for (quint32 seed = 1; seed <= 400; ++seed) {
            QRandomGenerator random(seed);
            const QByteArray data = trickyBytes(random);
            const Boundaries expected = byteWindowBoundaries(data);
            for (const bool whole : {false, true}) {
                qint64 position = 0;
                const Boundaries found = scanInPieces(data, random, whole, &position);
                QVERIFY2(found == expected, qPrintable(QString::number(seed)));
                QCOMPARE(position, data.size());
            }
        }
    }

    // The writer hands the matcher the '|' marks of a whole block: the first boundary must be the
    // one the bytes show, however rare the bars, wherever it falls among the marks' words.
    void markedMatcherStopsAtTheFirstBoundary_data()
    {
        QTest::addColumn<int>("barsOneIn");
        QTest::newRow("dense bars") << 4;
        QTest::newRow("a bar in a word") << 64;
        QTest::newRow("rare bars") << 4096;
    }
    void markedMatcherStopsAtTheFirstBoundary()
    {
        QFETCH(int, barsOneIn);
        for (quint32 seed = 1; seed <= 300; ++seed) {
            QRandomGenerator random(seed);
            QByteArray data(random.bounded(1, 6000), Qt::Uninitialized);
            for (char& c : data) {
                c = char(random.bounded(256));
                if (c == '|' || random.bounded(barsOneIn) == 0)
                    c = random.bounded(barsOneIn) == 0 ? '|' : 'x';
            }
            if (random.bounded(4) != 0 && data.size() >= Sep.size())
                data.replace(random.bounded(data.size() - Sep.size() + 1), Sep.size(), Sep);
            std::vector<quint64> bars(std::size_t(data.size() + 63) / 64, 0);
            for (qsizetype i = 0; i < data.size(); ++i)
                if (data[i] == '|')
                    bars[std::size_t(i / 64)] |= quint64(1) << (i % 64);
            const Boundaries all = byteWindowBoundaries(data);
            SeparatorMatcher matcher;
            const auto step = matcher.next(data.constData(), data.size(), bars.data());
            const QString context = QStringLiteral("seed %1").arg(seed);
            QVERIFY2(step.boundary == !all.empty(), qPrintable(context));
            QVERIFY2(step.consumed == (all.empty() ? data.size() : all.front()),
                     qPrintable(context));
        }
    }

    void matcherCountsOverlaps_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<Boundaries>("expected");
        QTest::newRow("one") << QByteArray("|end|") << Boundaries{5};
        QTest::newRow("nine bytes, two boundaries") << QByteArray("|end|end|") << Boundaries{5, 9};
        QTest::newRow("back to back") << QByteArray("|end||end|") << Boundaries{5, 10};
        QTest::newRow("restart inside") << QByteArray("|en|end|") << Boundaries{8};
        QTest::newRow("partial only") << QByteArray("|end") << Boundaries{};
        QTest::newRow("reversed") << QByteArray("|dne|") << Boundaries{};
    }
    void matcherCountsOverlaps()
    {
        QFETCH(QByteArray, data);
        QFETCH(Boundaries, expected);
        // Whole, and one byte at a time.
        for (const qsizetype piece : {data.size(), qsizetype(1)}) {
            SeparatorMatcher matcher;
            Boundaries found;
            for (qsizetype offset = 0; offset < data.size();) {
                const auto step =
                    matcher.next(data.constData() + offset, std::min(piece, data.size() - offset));
                offset += step.consumed;
                if (step.boundary)
                    found.push_back(matcher.position());
            }
            QCOMPARE(found, expected);
        }
    }

    // Separators cut by the scan's read blocks at every offset.
    void scanFindsSeparatorsAcrossBlocks_data()
    {
        QTest::addColumn<QByteArray>("inserted");
        QTest::addColumn<int>("startBeforeBlockEnd");
        for (int before = 0; before <= 9; ++before) {
            QTest::addRow("separator, %d before", before) << Sep << before;
            QTest::addRow("overlap, %d before", before) << QByteArray("|end|end|") << before;
        }
    }
    void scanFindsSeparatorsAcrossBlocks()
    {
        QFETCH(QByteArray, inserted);
        QFETCH(int, startBeforeBlockEnd);
        QByteArray data(2 * BlockSize + 50, 'a');
        data.replace(BlockSize - startBeforeBlockEnd, inserted.size(), inserted);
        data.replace(2 * BlockSize - startBeforeBlockEnd, inserted.size(), inserted);
        data.replace(0, 3, "|en"); // a partial one at the start
        const QString archive = fileWith(data);
        EventPump pump;
        const BoundaryTable table = scanArchive(archive, pump);
        Boundaries expected{0};
        for (const qint64 b : byteWindowBoundaries(data))
            expected.push_back(b);
        QCOMPARE(table.count(), qint64(expected.size()) - 1);
        QCOMPARE(slotsOf(archive), expected);
        QVERIFY(pump.pumpCount() > 0);
    }

    // Exact archive bytes: each member encoded with the counter from 1, then the separator.
    void writerLaysOutMembers_data()
    {
        QTest::addColumn<QByteArrayList>("members");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("archive");
        // Key "123": positions 2, 0, 1 for bytes 1..3, so "abc" gains 2, 0, 1.
        QTest::newRow("one empty member") << QByteArrayList{""} << QByteArray("123") << Sep;
        QTest::newRow("one member of 3 bytes")
            << QByteArrayList{"abc"} << QByteArray("123") << QByteArray("cbd|end|");
        QTest::newRow("counter restarts per member")
            << QByteArrayList{"abc", "", "abc"} << QByteArray("123")
            << QByteArray("cbd|end||end|cbd|end|");
    }
    void writerLaysOutMembers()
    {
        QFETCH(QByteArrayList, members);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, archive);
        QCOMPARE(readAll(writeArchive(members, key)), archive);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QByteArrayList>("members");
        QTest::addColumn<QByteArray>("key");
        QRandomGenerator random(7);
        const auto randomMembers = [&random](int count) {
            QByteArrayList members;
            for (int i = 0; i < count; ++i) {
                QByteArray m(random.bounded(i % 10 == 0 ? 1 : 400), Qt::Uninitialized);
                for (char& c : m)
                    c = char(random.bounded(256));
                members << m;
            }
            return members;
        };
        QTest::newRow("one empty member") << QByteArrayList{""} << QByteArray("583");
        QTest::newRow("three, one empty")
            << QByteArrayList{"first member", "", QByteArray(3000, '\xff')}
            << QByteArray("8765432");
        QTest::newRow("larger than a block")
            << QByteArrayList{QByteArray(BlockSize + 17, 'x'), "tail"} << QByteArray("71");
        QTest::newRow("99 members") << randomMembers(99) << QByteArray("402");
        QTest::newRow("150 members") << randomMembers(150) << QByteArray("0812345");
    }
    void roundTrip()
    {
        QFETCH(QByteArrayList, members);
        QFETCH(QByteArray, key);
        const QString archive = writeArchive(members, key);

        QByteArray expected;
        for (const QByteArray& m : members)
            expected += referenceEncode(m, key) + Sep;
        QCOMPARE(readAll(archive), expected);

        // Member by member, as far as the table reaches; the scan counts them all.
        const QByteArrayList restorable = members.mid(0, BoundaryTable::MaxMembers);
        qint64 count = 0;
        QCOMPARE(readArchive(archive, key, &count), restorable);
        QCOMPARE(count, members.size());
        // In one pass, every member.
        EventPump pump;
        ByteFile stream = ByteFile::openForReading(archive);
        RecordingSink sink;
        QCOMPARE(extractArchive(
                     stream, [&key] { return key; }, pump, sink),
                 members.size());
        QCOMPARE(sink.ended, members);
        const Boundaries bounds = slotsOf(archive);
        QCOMPARE(qint64(bounds.size()), members.size() + 1);
        for (qint64 m = 1; m <= members.size(); ++m)
            QCOMPARE(memberLength(bounds, m), members[m - 1].size());

        // Memory devices under the same writer and reader give the same bytes.
        const auto [inMemory, restored] = roundTripInMemory(members, key);
        QCOMPARE(inMemory, expected);
        QCOMPARE(restored, restorable);
    }

    // Archives as a reader meets them, built byte by byte.
    void readerFollowsTheTable_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<Boundaries>("expectedSlots");
        // What each member is decoded from, as it stands in the archive.
        QTest::addColumn<QByteArrayList>("pieces");

        QTest::newRow("one empty member") << Sep << Boundaries{0, 5} << QByteArrayList{""};
        QTest::newRow("one member of 3 bytes")
            << QByteArray("xyz|end|") << Boundaries{0, 8} << QByteArrayList{"xyz"};
        QTest::newRow("empty file") << QByteArray() << Boundaries{0} << QByteArrayList{};
        QTest::newRow("no separator")
            << QByteArray("|en|ed|end abc") << Boundaries{0} << QByteArrayList{};
        QTest::newRow("trailing bytes ignored")
            << QByteArray("abc|end|de|en") << Boundaries{0, 8} << QByteArrayList{"abc"};
        // A separator inside a member splits it; the counter restarts for the second half.
        QTest::newRow("split member")
            << QByteArray("abcdef|end|ghijkl|end|") << Boundaries{0, 11, 22}
            << QByteArrayList{"abcdef", "ghijkl"};
        // Two boundaries four bytes apart: an extra member of length -1, five bytes skipped
        // anyway, and every later member one byte further on.
        QTest::newRow("member ends in |end")
            << QByteArray("abc|end|end|xyz|end|uvw|end|") << Boundaries{0, 8, 12, 20, 28}
            << QByteArrayList{"abc", "", "yz|", "vw|"};
        QTest::newRow("member starts with end|")
            << QByteArray("ab|end|end|cd|end|") << Boundaries{0, 7, 11, 18}
            << QByteArrayList{"ab", "", "d|"};
        QTest::newRow("nine bytes")
            << QByteArray("|end|end|") << Boundaries{0, 5, 9} << QByteArrayList{"", ""};
    }
    void readerFollowsTheTable()
    {
        QFETCH(QByteArray, archive);
        QFETCH(Boundaries, expectedSlots);
        QFETCH(QByteArrayList, pieces);
        const QByteArray key("0123456789");
        QByteArrayList expected;
        for (const QByteArray& piece : pieces)
            expected << referenceDecode(piece, key);

        QCOMPARE(readArchive(fileWith(archive), key), expected);
        EventPump pump;
        QCOMPARE(scanArchive(fileWith(archive), pump).count(), qint64(expectedSlots.size()) - 1);
        QCOMPARE(slotsOf(fileWith(archive)), expectedSlots);
    }

    void memberLengthCanBeNegative()
    {
        const QString archive = fileWith("|end|end|");
        const Boundaries bounds = slotsOf(archive);
        QCOMPARE(memberLength(bounds, 1), 0);
        QCOMPARE(memberLength(bounds, 2), -1);
        EventPump pump;
        ArchiveReader reader;
        QCOMPARE(reader.scan(archive, pump), 2);
        reader.open(archive);
        const KeySource key = [] { return QByteArray("1"); };
        ByteFile out = ByteFile::createForWriting(freshPath());
        QVERIFY(reader.extractMember(1, key, pump, out));
        QVERIFY(!reader.extractMember(2, key, pump, out));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, reader.extractMember(3, key, pump, out));
    }

    // Extraction finds each boundary again as it reads forward, however far the stream runs
    // ahead of the boundaries after members of length -1: it restores exactly what the rules
    // give, for archives full of separators, their pieces and overlaps.
    void extractionMatchesTheReference_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QByteArray>("key");
        for (quint32 seed = 1; seed <= 150; ++seed) {
            QRandomGenerator random(seed);
            QTest::addRow("tricky bytes, seed %u", seed) << trickyBytes(random) << QByteArray("47");
        }
        // A flood longer than a block puts the stream thousands of bytes ahead of the
        // boundaries; members larger than a block follow it.
        QByteArray flood;
        for (int i = 0; i < BlockSize / 2; ++i)
            flood += "|end";
        QRandomGenerator random(3);
        const QByteArray big = TestSupport::randomBytes(random, 3 * BlockSize + 11);
        QTest::newRow("flood, then large members")
            << flood + "|" + big + Sep + big.left(BlockSize - 3) + Sep << QByteArray("5029");
        QTest::newRow("large members, then a flood")
            << big + Sep + flood + "|xyz" + Sep << QByteArray("5029");
    }
    void extractionMatchesTheReference()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QByteArray, key);
        const Extracted expected = referenceExtract(archive, key, BoundaryTable::MaxMembers);
        const Extracted found = extractAll(fileWith(archive), key);
        QCOMPARE(found.members, expected.members);
        QCOMPARE(found.fails, expected.fails);
        QCOMPARE(found.failedPart, expected.failedPart);
        QCOMPARE(found.tooMany, expected.tooMany);
    }

    // One pass over the archive restores what the format's rules give, as the scan and the
    // extraction do (without their table's limit): the same members with the same bytes, the
    // same failure, and for a failure the same bytes of the member that failed. From a regular
    // file, and from a pipe read in pieces of every size.
    void onePassMatchesScanAndExtract_data()
    {
        QTest::addColumn<QByteArray>("archive");
        addTrickyArchives();
        for (quint32 seed = 1000; seed < 1300; ++seed) {
            QRandomGenerator random(seed);
            QTest::addRow("tricky bytes, seed %u", seed) << trickyBytes(random);
        }
        // Members of random bytes and sizes, some of them across blocks, and some of them
        // ending in "|end" or starting with "end|".
        for (quint32 seed = 1; seed <= 20; ++seed) {
            QRandomGenerator random(seed);
            QByteArray archive;
            for (int m = random.bounded(6); m >= 0; --m) {
                archive += TestSupport::randomBytes(random, random.bounded(8) == 0
                                                                ? random.bounded(3 * int(BlockSize))
                                                                : random.bounded(300));
                if (random.bounded(4) == 0)
                    archive += random.bounded(2) ? "|end" : "end|";
                archive += Sep;
            }
            QTest::addRow("random members, seed %u", seed) << archive;
        }
        QByteArray flood;
        for (int i = 0; i < BlockSize / 2; ++i)
            flood += "|end";
        QRandomGenerator random(3);
        const QByteArray big = TestSupport::randomBytes(random, 3 * BlockSize + 11);
        QTest::newRow("flood, then large members")
            << flood + "|" + big + Sep + big.left(BlockSize - 3) + Sep;
        QTest::newRow("large members, then a flood") << big + Sep + flood + "|xyz" + Sep;
    }
    void onePassMatchesScanAndExtract()
    {
        QFETCH(QByteArray, archive);
        const QByteArray key("47");
        const Extracted expected = referenceExtract(archive, key);
        // The bytes after the last separator the scan finds: a cut-short archive's tail.
        qint64 lastEnd = 0;
        {
            EventPump pump;
            scanArchive(fileWith(archive), pump, [&lastEnd](qint64 end) { lastEnd = end; });
        }

        for (const bool pipe : {false, true}) {
            QString path = fileWith(archive);
            std::optional<PipeWriter> writer;
            if (pipe) {
                QFile::remove(path);
                QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
                writer.emplace(path, archive, quint32(archive.size()));
            }
            ByteFile stream = ByteFile::openForReading(path);
            QCOMPARE(stream.isRegular(), !pipe);
            EventPump pump;
            RecordingSink sink;
            Extracted found;
            qint64 count = -1;
            qint64 bytesAfterLast = -1;
            try {
                count = extractArchive(
                    stream, [&key] { return key; }, pump, sink, &bytesAfterLast);
            } catch (const FileError& e) {
                QCOMPARE(e.problem(), FileProblem::EndedEarly);
                found.fails = true;
            }
            stream.close();
            writer.reset();
            QVERIFY(sink.inOrder);
            found.members = sink.ended;
            if (found.fails) {
                // The scan and the extraction fail in the member being read, or in the five
                // bytes passed after the last member that ended.
                QVERIFY(sink.open || !sink.ended.isEmpty());
                found.failedPart = sink.open ? sink.current : found.members.takeLast();
            } else {
                QVERIFY(!sink.open);
                QCOMPARE(count, found.members.size());
                QCOMPARE(bytesAfterLast, archive.size() - lastEnd);
            }
            QCOMPARE(found.members, expected.members);
            QCOMPARE(found.fails, expected.fails);
            QCOMPARE(found.failedPart, expected.failedPart);
        }
    }

    // An empty key decodes no byte: a member with bytes fails, once its separator shows that
    // it is a member, and bytes after the last separator need no key, as in the scan and the
    // extraction.
    void onePassWithAnEmptyKey_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<int>("restored"); // empty members before the failure, or in all
        QTest::addColumn<bool>("fails");
        QTest::newRow("empty members") << QByteArray("|end||end|") << 2 << false;
        QTest::newRow("bytes after the last separator") << QByteArray("|end|xyz") << 1 << false;
        QTest::newRow("member with bytes") << QByteArray("x|end|") << 0 << true;
        QTest::newRow("second member with bytes") << QByteArray("|end|abc|end||end|") << 1 << true;
        QByteArray large(3 * BlockSize, 'q');
        QTest::newRow("large member") << QByteArray(Sep + large + Sep) << 1 << true;
        QTest::newRow("large bytes after the last separator")
            << QByteArray(Sep + large) << 1 << false;
    }
    void onePassWithAnEmptyKey()
    {
        QFETCH(QByteArray, archive);
        QFETCH(int, restored);
        QFETCH(bool, fails);
        const KeySource empty = [] { return QByteArray(); };
        const QString path = fileWith(archive);

        // The scan and the extraction.
        EventPump pump;
        ArchiveReader reader;
        int extracted = 0;
        bool failed = false;
        reader.scan(path, pump);
        reader.open(path);
        try {
            for (qint64 m = 1; m <= reader.table().count(); ++m) {
                ByteFile out = ByteFile::createForWriting(freshPath());
                reader.extractMember(m, empty, pump, out);
                ++extracted;
            }
        } catch (const EmptyKeyError&) {
            failed = true;
        }
        QCOMPARE(extracted, restored);
        QCOMPARE(failed, fails);

        ByteFile stream = ByteFile::openForReading(path);
        RecordingSink sink;
        failed = false;
        try {
            QCOMPARE(extractArchive(stream, empty, pump, sink), qint64(restored));
        } catch (const EmptyKeyError&) {
            failed = true;
        }
        QCOMPARE(failed, fails);
        QVERIFY(sink.inOrder);
        QCOMPARE(sink.ended, QByteArrayList(restored, QByteArray()));
        // No byte reached the sink: none could be decoded.
        QVERIFY(sink.current.isEmpty());
    }

    // The writer refuses a member that a reader would split or shift, and cuts the archive back
    // to the end of the member before it, so it never holds a false separator and can go on.
    void writerRefusesMembersReadAsSeparators_data()
    {
        QTest::addColumn<QByteArray>("encoded"); // the member's bytes once encoded
        QTest::addColumn<MemberProblem>("problem");
        const auto holds = MemberProblem::HoldsSeparator;
        QTest::newRow("separator inside") << QByteArray("xx|end|yy") << holds;
        QTest::newRow("ends in |end") << QByteArray("xx|end") << MemberProblem::MovesSeparator;
        QTest::newRow("starts with end|") << QByteArray("end|yy") << holds;
        QTest::newRow("separator alone") << Sep << holds;
        QByteArray straddling(BlockSize - 2, 'q');
        straddling += "|end|";
        QTest::newRow("across a block") << straddling << holds;
    }
    void writerRefusesMembersReadAsSeparators()
    {
        QFETCH(QByteArray, encoded);
        QFETCH(MemberProblem, problem);
        const QByteArray key("98");
        // Key "98": every even-numbered byte is shifted by 9, the others are not.
        const QByteArray plain = referenceDecode(encoded, key);
        QCOMPARE(referenceEncode(plain, key), encoded);

        const QString first = fileWith("abc");
        const QString bad = fileWith(plain);
        const QString last = fileWith("last");
        const QString archive = freshPath();
        EventPump pump;
        ArchiveWriter writer;
        writer.create(archive, first);
        {
            ByteFile in = ByteFile::openForReading(first);
            writer.appendMember(in, key, pump);
        }
        {
            ByteFile in = ByteFile::openForReading(bad);
            try {
                writer.appendMember(in, key, pump);
                QFAIL("the member was taken");
            } catch (const ArchiveMemberError& e) {
                QCOMPARE(e.problem(), problem);
            }
        }
        QVERIFY(writer.isOpen());
        QCOMPARE(readAll(archive), referenceEncode("abc", key) + Sep);

        // Another member follows the last complete one; the archive reads as the two.
        {
            ByteFile in = ByteFile::openForReading(last);
            writer.appendMember(in, key, pump);
        }
        writer.finish();
        const QByteArray onDisk = readAll(archive);
        QCOMPARE(onDisk, referenceEncode("abc", key) + Sep + referenceEncode("last", key) + Sep);
        QCOMPARE(byteWindowBoundaries(onDisk), (Boundaries{8, 17}));
        QCOMPARE(readArchive(archive, key), (QByteArrayList{"abc", "last"}));
    }

    // A refused member that cannot be cut off (the archive is a pipe or a device) ends the
    // archive as any other failure does.
    void refusedMemberInAnArchiveThatCannotBeCut()
    {
        const QString first = fileWith("abc");
        const QString bad = fileWith(referenceDecode("xx|end|yy", "98"));
        EventPump pump;
        ArchiveWriter writer;
        writer.create("/dev/null", first);
        {
            ByteFile in = ByteFile::openForReading(first);
            writer.appendMember(in, "98", pump);
        }
        ByteFile in = ByteFile::openForReading(bad);
        QVERIFY_THROWS_EXCEPTION(ArchiveMemberError, writer.appendMember(in, "98", pump));
        QVERIFY(!writer.isOpen());
    }

    // The scan and the extraction each read the archive from its first byte, which a pipe or
    // a device cannot give twice: they fail at once, without reading.
    void archiveThatIsNoRegularFileFails_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::newRow("endless device") << "/dev/zero";
        QTest::newRow("empty device") << "/dev/null";
        QTest::newRow("named pipe without a writer") << "pipe";
    }
    void archiveThatIsNoRegularFileFails()
    {
        QFETCH(QString, archive);
        if (archive == "pipe") {
            archive = path("pipe");
            QFile::remove(archive);
            QCOMPARE(::mkfifo(QFile::encodeName(archive).constData(), 0600), 0);
        }
        EventPump pump;
        QVERIFY_THROWS_EXCEPTION(FileError, scanArchive(archive, pump));
        ArchiveReader reader;
        QVERIFY_THROWS_EXCEPTION(FileError, reader.open(archive));
        QVERIFY(!reader.isOpen());
        // Through an open stream.
        ByteFile stream = ByteFile::openForReading(archive);
        QVERIFY_THROWS_EXCEPTION(FileError, reader.open(std::move(stream)));
        QVERIFY(!reader.isOpen());
    }

    // An endless member source (a device) stops the step at the pump's abort, as any long
    // member does: the archive is closed and keeps what was written.
    void endlessSourceStopsAtTheAbort()
    {
        static int pumps = 0;
        pumps = 0;
        EventPump::setProcessEventsForTesting([] {
            if (++pumps == 3)
                EventPump::abortAllSteps();
        });
        const QString first = fileWith("abc");
        const QString archive = freshPath();
        ArchiveWriter writer;
        writer.create(archive, first);
        ByteFile endless = ByteFile::openForReading(QStringLiteral("/dev/zero"));
        EventPump pump;
        bool aborted = false;
        try {
            writer.appendMember(endless, "123", pump);
        } catch (const StepAborted&) {
            aborted = true;
        }
        EventPump::setProcessEventsForTesting(nullptr);
        EventPump::resetAbortForTesting();
        QVERIFY(aborted);
        QCOMPARE(pumps, 3);
        QVERIFY(!writer.isOpen());
        QVERIFY(QFileInfo(archive).size() > 0);
    }

    void furtherSourceThatIsTheArchiveFails()
    {
        const QString first = fileWith("abc");
        QDir(m_dir.path()).mkpath("sub");
        const QString archive = path("sub/open-archive");
        EventPump pump;
        ArchiveWriter writer;
        writer.create(archive, first);
        {
            ByteFile in = ByteFile::openForReading(first);
            writer.appendMember(in, "123", pump);
        }
        for (const QString& text : {archive, path("sub/../sub/./open-archive")})
            QVERIFY_THROWS_EXCEPTION(FileError, ByteFile::openForReading(text));
        writer.finish();
        QCOMPARE(readAll(archive), QByteArray("cbd|end|"));
    }

    void archiveNamingTheSourceIsNotCreated()
    {
        const QString source = fileWith("keep me");
        ArchiveWriter writer;
        const QString sameFile = m_dir.path() + "/./" + QFileInfo(source).fileName();
        QVERIFY_THROWS_EXCEPTION(FileError, writer.create(sameFile, source));
        QVERIFY(!writer.isOpen());
        QCOMPARE(readAll(source), QByteArray("keep me"));
    }

    void outputNamingTheOpenArchiveFails()
    {
        const QString archive = writeArchive({"one", "two"}, "55");
        EventPump pump;
        ArchiveReader reader;
        QCOMPARE(reader.scan(archive, pump), 2);
        ByteFile out = ByteFile::createForWriting(freshPath(), archive);
        reader.open(archive);
        QVERIFY(reader.extractMember(
            1, [] { return QByteArray("55"); }, pump, out));
        QVERIFY_THROWS_EXCEPTION(
            FileError,
            ByteFile::createForWriting(archive + "/../" + QFileInfo(archive).fileName(), archive));
        QVERIFY_THROWS_EXCEPTION(FileError, ByteFile::createForWriting(archive, archive));
        reader.close();
        QCOMPARE(readAll(archive).size(), 3 + 3 + 10);
    }

    // The archive lost bytes after its scan: extraction reads past its end and fails, and the
    // failing member's output keeps the bytes read before the end.
    void archiveCutShortAfterScan_data()
    {
        QTest::addColumn<int>("firstSize");
        QTest::addColumn<int>("keptBytes");
        QTest::addColumn<int>("failingMember");
        QTest::addColumn<QByteArray>("failedOutput");
        // "aaaa|end|bbbb|end|": member 2 at 9..12, its separator at 13..17.
        QTest::newRow("inside member 1") << 4 << 2 << 1 << QByteArray("aa");
        QTest::newRow("inside the skipped separator") << 4 << 6 << 1 << QByteArray("aaaa");
        QTest::newRow("inside member 2") << 4 << 11 << 2 << QByteArray("bb");
        QTest::newRow("emptied") << 4 << 0 << 1 << QByteArray();
        // Over several blocks: every block read before the end reaches the output.
        const int large = 3 * int(BlockSize);
        QTest::newRow("inside a large member")
            << large << large - 1000 << 1 << QByteArray(large - 1000, 'a');
    }
    void archiveCutShortAfterScan()
    {
        QFETCH(int, firstSize);
        QFETCH(int, keptBytes);
        QFETCH(int, failingMember);
        QFETCH(QByteArray, failedOutput);
        // Key "1" leaves every byte as it is.
        const QString archive = writeArchive({QByteArray(firstSize, 'a'), "bbbb"}, "1");
        EventPump pump;
        ArchiveReader reader;
        QCOMPARE(reader.scan(archive, pump), 2);
        QVERIFY(QFile::resize(archive, keptBytes));
        reader.open(archive);
        const KeySource key = [] { return QByteArray("1"); };
        for (int m = 1; m < failingMember; ++m) {
            ByteFile out = ByteFile::createForWriting(freshPath());
            reader.extractMember(m, key, pump, out);
        }
        const QString output = freshPath();
        ByteFile out = ByteFile::createForWriting(output);
        QVERIFY_THROWS_EXCEPTION(FileError, reader.extractMember(failingMember, key, pump, out));
        QVERIFY(!reader.isOpen());
        out.close();
        QCOMPARE(readAll(output), failedOutput);
    }

    void emptyKey()
    {
        const QString archive = writeArchive({"", "x"}, "123");
        EventPump pump;
        ArchiveReader reader;
        QCOMPARE(reader.scan(archive, pump), 2);
        reader.open(archive);
        const KeySource empty = [] { return QByteArray(); };
        const QString firstOut = freshPath();
        ByteFile out = ByteFile::createForWriting(firstOut);
        QVERIFY(reader.extractMember(1, empty, pump, out));
        out.close();
        QCOMPARE(readAll(firstOut), QByteArray());
        out = ByteFile::createForWriting(freshPath());
        QVERIFY_THROWS_EXCEPTION(EmptyKeyError, reader.extractMember(2, empty, pump, out));
        QVERIFY(!reader.isOpen());
    }

    void membersAreTakenInOrder()
    {
        const QString archive = writeArchive({"a", "b"}, "12");
        EventPump pump;
        ArchiveReader reader;
        reader.scan(archive, pump);
        ByteFile out = ByteFile::createForWriting(freshPath());
        QVERIFY_THROWS_EXCEPTION(FileError, reader.extractMember(
                                                1, [] { return "12"; }, pump, out));
        reader.open(archive);
        QVERIFY_THROWS_EXCEPTION(std::logic_error, reader.extractMember(
                                                       2, [] { return "12"; }, pump, out));
    }

    void unopenableFilesFail()
    {
        const QString regular = fileWith("plain");
        EventPump pump;
        ArchiveReader reader;
        QVERIFY_THROWS_EXCEPTION(FileError, reader.scan(m_dir.path(), pump));
        QVERIFY_THROWS_EXCEPTION(FileError, reader.scan(path("missing"), pump));
        ArchiveWriter writer;
        QVERIFY_THROWS_EXCEPTION(FileError, writer.create(regular + "/archive", regular));
        QVERIFY_THROWS_EXCEPTION(FileError, writer.create(m_dir.path(), regular));
        ByteFile in = ByteFile::openForReading(regular);
        QVERIFY_THROWS_EXCEPTION(FileError, writer.appendMember(in, "123", pump));
    }

    void writeFailureClosesTheArchive()
    {
        if (!QFile::exists("/dev/full"))
            QSKIP("no /dev/full");
        const QString source = fileWith(QByteArray(1000, 'z'));
        EventPump pump;
        ArchiveWriter writer;
        writer.create("/dev/full", source);
        ByteFile in = ByteFile::openForReading(source);
        QVERIFY_THROWS_EXCEPTION(FileError, writer.appendMember(in, "123", pump));
        QVERIFY(!writer.isOpen());
    }

    // Positions past 2^31: a sparse archive whose separators lie beyond the 32-bit range.
    void scanPositionsPast32Bits()
    {
        const qint64 hole = (qint64(1) << 31) + 3;
        const QString archive = freshPath();
        {
            QFile file(archive);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write("ab|end|") == 7);
            QVERIFY(file.seek(hole));
            QVERIFY(file.write("|end|end|") == 9);
        }
        EventPump pump;
        QCOMPARE(scanArchive(archive, pump).count(), 3);
        const Boundaries bounds = slotsOf(archive);
        QCOMPARE(bounds, (Boundaries{0, 7, hole + 5, hole + 9}));
        QCOMPARE(memberLength(bounds, 2), hole - 7);
        QCOMPARE(memberLength(bounds, 3), -1);
        QFile::remove(archive);
    }
};

QTEST_GUILESS_MAIN(TestContainer)
#include "test_container.moc"
