/*
 * Tests the archive container: SeparatorMatcher against a plain five-byte window, the
 * BoundaryTable the scan builds, the exact bytes ArchiveWriter lays down, round trips through
 * ArchiveReader, and the writer's refusal of members that would read as separators. It also covers
 * how both sides fail on bad paths, truncation, an empty key, a full disk and offsets past 32
 * bits. Reference versions of the scan and of the digit-key transform are written out byte by
 * byte, so the real code is checked against a separate reading. All cases share one WorkDir made
 * without a password record, and freshPath numbers the files f1, f2, … so no case reuses another's
 * file.
 */
#include "archive/container.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <vector>

using namespace Vexlock;

using Boundaries = std::vector<qint64>;
Q_DECLARE_METATYPE(Boundaries)

namespace {

const QByteArray Sep("|end|");

// The reader's scan as the format describes it: a window of the last five bytes read.
Boundaries byteWindowBoundaries(const QByteArray& data)
{
    // x1 is the latest byte and x5 the one read four bytes before it. Starting them all at 0 means
    // no match can occur before five bytes have been read, since none of the compared values is 0.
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
        // k counts the bytes read, so a boundary is the offset just past the match. For data that
        // is exactly one separator, k is 5. The window slides one byte at a time, so overlapping
        // matches are all found.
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
    // The counter starts at 1 and is raised before use, so the first byte uses 2. With key "123"
    // (L = 3), bytes 1..3 take positions 2, 0 and 1, and shifts 2, 0 and 1.
    qint64 counter = 1;
    for (qsizetype n = 0; n < in.size(); ++n) {
        ++counter;
        // Precondition: the key must not be empty, since its size is the divisor.
        const qint64 position = counter % key.size();
        int shift = 0;
        if (position != 0) {
            const char c = key[position - 1];
            // A key byte that is not a digit gives shift 0, the same as position 0.
            if (c >= '0' && c <= '9')
                shift = c - '0';
        }
        // The cast to char wraps the sum modulo 256, so decoding's subtraction undoes encoding for
        // every byte value.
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
        // The matcher may take less than it is given, so each piece is fed until used up. A
        // boundary's position is read right after the call that reports it.
        for (qsizetype done = 0; done < piece;) {
            const auto step = matcher.next(data.constData() + offset + done, piece - done);
            // A step that takes nothing would loop forever, so the run aborts instead.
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
    // Separators, chains of overlapping separators and their fragments are mixed with runs of 0 to
    // 5 random bytes. This way partial matches meet both their continuations and near misses.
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

// Lists slots 1 through count + 1, one more than the member count. In the expected tables this
// reads as 0 first, then each boundary.
Boundaries slotsOf(const BoundaryTable& table)
{
    Boundaries result;
    for (qint64 j = 1; j <= table.count() + 1; ++j)
        result.push_back(table.slot(j));
    return result;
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
        // Each write gets a fresh EventPump. The writer is created naming the first source, which
        // it refuses as the archive path. Every source, the first included, is then appended. With
        // no members, value(0) gives an empty path.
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
                               BoundaryTable* table = nullptr)
    {
        EventPump pump;
        ArchiveReader reader;
        QByteArrayList restored;
        // A scan that finds no boundary returns 0, and nothing is extracted.
        if (reader.scan(archive, pump) == 0)
            return restored;
        bool more = true;
        // Members are taken from 1 upward until extractMember returns false, so the reader decides
        // which member is last. The archive is opened only once, after member 1's output file
        // exists, and each output is created naming the archive it must not be.
        for (qint64 m = 1; more; ++m) {
            const QString out = freshPath();
            ByteFile output = ByteFile::createForWriting(out, archive);
            if (m == 1)
                reader.open(archive);
            more = reader.extractMember(
                m, [&key] { return key; }, pump, output);
            output.close();
            restored << readAll(out);
        }
        reader.close();
        if (table)
            *table = reader.table();
        return restored;
    }

private slots:

    void matcherFindsWhatTheByteWindowFinds()
    {
        // Runs 400 seeds. Each builds tricky data, then scans it in random pieces and then whole,
        // with the same generator continuing, and compares the result with the byte window. A
        // failure names its seed.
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

    void matcherCountsOverlaps_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<Boundaries>("expected");
        QTest::newRow("one") << QByteArray("|end|") << Boundaries{5};
        // The middle '|' both closes the first separator and opens the second, so the boundaries
        // are 5 and 9.
        QTest::newRow("nine bytes, two boundaries") << QByteArray("|end|end|") << Boundaries{5, 9};
        QTest::newRow("back to back") << QByteArray("|end||end|") << Boundaries{5, 10};
        // The '|' at byte 4 ends the first attempt and starts the match that completes at byte 8.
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
        // before runs from 0 to 9, so the inserted text starts just after a block end (0),
        // straddles it, or ends exactly on its last byte (5 for the separator, 9 for the overlap).
        for (int before = 0; before <= 9; ++before) {
            QTest::addRow("separator, %d before", before) << Sep << before;
            QTest::addRow("overlap, %d before", before) << QByteArray("|end|end|") << before;
        }
    }
    void scanFindsSeparatorsAcrossBlocks()
    {
        QFETCH(QByteArray, inserted);
        QFETCH(int, startBeforeBlockEnd);
        // The 50 spare bytes leave room for anything inserted across the second block end.
        QByteArray data(2 * BlockSize + 50, 'a');
        data.replace(BlockSize - startBeforeBlockEnd, inserted.size(), inserted);
        data.replace(2 * BlockSize - startBeforeBlockEnd, inserted.size(), inserted);
        // Followed by 'a', the "|en" never completes and must yield no boundary.
        data.replace(0, 3, "|en"); // a partial one at the start
        const QString archive = fileWith(data);
        EventPump pump;
        const BoundaryTable table = scanArchive(archive, pump);
        Boundaries expected{0};
        for (const qint64 b : byteWindowBoundaries(data))
            expected.push_back(b);
        QCOMPARE(slotsOf(table), expected);
        // A scan spanning three blocks must have pumped events at least once.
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
        // Members 1 and 3 both encode to "cbd" because the counter starts over for each member.
        // The empty member puts its separator straight after the previous one.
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
                // Every tenth member (i = 0, 10, …) gets bounded(1), length 0, so empty members
                // are mixed in. The others are 0 to 399 bytes long.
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
        // BlockSize + 17 bytes force the first member across a block end.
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

        // The archive bytes are checked against the reference transform before any reading. The
        // reader must then restore exactly the members.
        QByteArray expected;
        for (const QByteArray& m : members)
            expected += referenceEncode(m, key) + Sep;
        QCOMPARE(readAll(archive), expected);

        BoundaryTable table;
        QCOMPARE(readArchive(archive, key, &table), members);
        QCOMPARE(table.count(), members.size());
        for (qint64 m = 1; m <= members.size(); ++m) {
            QCOMPARE(table.memberLength(m), members[m - 1].size());
            QVERIFY(table.hasMember(m));
        }
        // Past the last member the table holds no member, and slot count + 2 reads as 0 rather
        // than failing.
        QVERIFY(!table.hasMember(members.size() + 1));
        QCOMPARE(table.slot(members.size() + 2), 0);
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
        // Separators that never complete give no boundary, so the slots are just 0 and nothing is
        // extracted.
        QTest::newRow("no separator")
            << QByteArray("|en|ed|end abc") << Boundaries{0} << QByteArrayList{};
        // Bytes after the last separator belong to no member.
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
        // The extra boundary at 11 shifts member 3 one byte on. It is decoded from "d|", losing
        // the 'c' and taking the next separator's first byte.
        QTest::newRow("member starts with end|")
            << QByteArray("ab|end|end|cd|end|") << Boundaries{0, 7, 11, 18}
            << QByteArrayList{"ab", "", "d|"};
        // The shared '|' gives two boundaries and so two members, the second of length -1, both
        // decoding to nothing.
        QTest::newRow("nine bytes")
            << QByteArray("|end|end|") << Boundaries{0, 5, 9} << QByteArrayList{"", ""};
    }
    void readerFollowsTheTable()
    {
        QFETCH(QByteArray, archive);
        QFETCH(Boundaries, expectedSlots);
        QFETCH(QByteArrayList, pieces);
        // A key holding every digit gives varied shifts. Each expected member is the reference
        // decode of its piece as it lies in the archive.
        const QByteArray key("0123456789");
        QByteArrayList expected;
        for (const QByteArray& piece : pieces)
            expected << referenceDecode(piece, key);

        QCOMPARE(readArchive(fileWith(archive), key), expected);
        EventPump pump;
        QCOMPARE(slotsOf(scanArchive(fileWith(archive), pump)), expectedSlots);
    }

    void memberLengthCanBeNegative()
    {
        EventPump pump;
        const BoundaryTable table = scanArchive(fileWith("|end|end|"), pump);
        // For "|end|end|", member 1 is 5 - 0 - 5 = 0 bytes, and member 2 is 9 - 5 - 5 = -1. Member
        // 3 lies beyond the table and throws.
        QCOMPARE(table.memberLength(1), 0);
        QCOMPARE(table.memberLength(2), -1);
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, table.memberLength(3));
    }

    // The writer refuses a member that a reader would split or shift, before the byte that
    // would end the false separator, so the archive never holds one.
    void writerRefusesMembersReadAsSeparators_data()
    {
        QTest::addColumn<QByteArray>("encoded"); // the member's bytes once encoded
        QTest::addColumn<QByteArray>("kept");    // what of them reaches the archive
        QTest::newRow("separator inside") << QByteArray("xx|end|yy") << QByteArray("xx|end");
        QTest::newRow("ends in |end") << QByteArray("xx|end") << QByteArray("xx|end");
        QTest::newRow("starts with end|") << QByteArray("end|yy") << QByteArray("end");
        QTest::newRow("separator alone") << Sep << QByteArray("|end");
        // BlockSize - 2 filler bytes put the separator's first two bytes at the end of the block
        // and the rest in the next block, so the refusal must look across the block end. All but
        // the separator's last byte is kept.
        QByteArray straddling(BlockSize - 2, 'q');
        straddling += "|end|";
        QTest::newRow("across a block") << straddling << straddling.chopped(1);
    }
    void writerRefusesMembersReadAsSeparators()
    {
        QFETCH(QByteArray, encoded);
        QFETCH(QByteArray, kept);
        const QByteArray key("98");
        // Key "98": every even-numbered byte is shifted by 9, the others are not.
        const QByteArray plain = referenceDecode(encoded, key);
        QCOMPARE(referenceEncode(plain, key), encoded);

        const QString first = fileWith("abc");
        const QString bad = fileWith(plain);
        const QString archive = freshPath();
        EventPump pump;
        ArchiveWriter writer;
        // The first member goes in normally. The scope closes its input file before the failing
        // append.
        writer.create(archive, first);
        {
            ByteFile in = ByteFile::openForReading(first);
            writer.appendMember(in, key, pump);
        }
        ByteFile in = ByteFile::openForReading(bad);
        // The refusal must leave the writer closed, which the reads below rely on.
        QVERIFY_THROWS_EXCEPTION(ArchiveMemberError, writer.appendMember(in, key, pump));
        QVERIFY(!writer.isOpen());
        in.close();

        const QByteArray onDisk = readAll(archive);
        QCOMPARE(onDisk, referenceEncode("abc", key) + Sep + kept);
        // Only the first member's boundary remains: "abc" encodes to three bytes, then the
        // five-byte separator ends at 8.
        QCOMPARE(byteWindowBoundaries(onDisk), Boundaries{8});
        // The archive is closed: it can be read, and it reads as the member before.
        QCOMPARE(readArchive(archive, key), QByteArrayList{"abc"});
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
        // Both the plain path and one through ".." and "." must be recognised as the archive the
        // writer holds open.
        for (const QString& text : {archive, path("sub/../sub/./open-archive")})
            QVERIFY_THROWS_EXCEPTION(FileError, ByteFile::openForReading(text));
        writer.finish();
        // "abc" under "123" is "cbd", as traced for writerLaysOutMembers.
        QCOMPARE(readAll(archive), QByteArray("cbd|end|"));
    }

    void archiveNamingTheSourceIsNotCreated()
    {
        const QString source = fileWith("keep me");
        ArchiveWriter writer;
        // The "/./" path names the same file as the source. create must refuse it and leave the
        // source's bytes as they were.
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
        // 16 bytes: two three-byte members and two five-byte separators, untouched by the refused
        // outputs.
        QCOMPARE(readAll(archive).size(), 3 + 3 + 10);
    }

    // The archive lost bytes after its scan: extraction reads past its end.
    void archiveCutShortAfterScan_data()
    {
        QTest::addColumn<int>("keptBytes");
        QTest::addColumn<int>("failingMember");
        // "aaaa|end|bbbb|end|": member 2 at 9..12, its separator at 13..17.
        QTest::newRow("inside member 1") << 2 << 1;
        // Cutting at 6 keeps member 1's four bytes, yet member 1 still fails, since its extraction
        // reads the separator after it too.
        QTest::newRow("inside the skipped separator") << 6 << 1;
        QTest::newRow("inside member 2") << 11 << 2;
        QTest::newRow("emptied") << 0 << 1;
    }
    void archiveCutShortAfterScan()
    {
        QFETCH(int, keptBytes);
        QFETCH(int, failingMember);
        const QString archive = writeArchive({"aaaa", "bbbb"}, "1");
        EventPump pump;
        ArchiveReader reader;
        QCOMPARE(reader.scan(archive, pump), 2);
        // The file shrinks after the scan, so the table still holds the old boundaries.
        QVERIFY(QFile::resize(archive, keptBytes));
        reader.open(archive);
        const KeySource key = [] { return QByteArray("1"); };
        for (int m = 1; m < failingMember; ++m) {
            ByteFile out = ByteFile::createForWriting(freshPath());
            reader.extractMember(m, key, pump, out);
        }
        ByteFile out = ByteFile::createForWriting(freshPath());
        QVERIFY_THROWS_EXCEPTION(FileError, reader.extractMember(failingMember, key, pump, out));
        // A failed extraction leaves the reader closed.
        QVERIFY(!reader.isOpen());
    }

    void emptyKey()
    {
        // Member 1 is empty, so an empty key extracts it without complaint. Member 2 holds a byte,
        // and there the empty key is refused.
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
        // Extracting before open is a file error. Once the archive is open, asking for member 2
        // before member 1 is a logic error.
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
        // The scan fails on a folder and on a missing path. The writer fails on a path under a
        // regular file and on a folder.
        QVERIFY_THROWS_EXCEPTION(FileError, reader.scan(m_dir.path(), pump));
        QVERIFY_THROWS_EXCEPTION(FileError, reader.scan(path("missing"), pump));
        ArchiveWriter writer;
        QVERIFY_THROWS_EXCEPTION(FileError, writer.create(regular + "/archive", regular));
        QVERIFY_THROWS_EXCEPTION(FileError, writer.create(m_dir.path(), regular));
        ByteFile in = ByteFile::openForReading(regular);
        // Both creates threw, so the writer holds no archive and the append fails.
        QVERIFY_THROWS_EXCEPTION(FileError, writer.appendMember(in, "123", pump));
    }

    void writeFailureClosesTheArchive()
    {
        if (!QFile::exists("/dev/full"))
            QSKIP("no /dev/full");
        const QString source = fileWith(QByteArray(1000, 'z'));
        EventPump pump;
        ArchiveWriter writer;
        // /dev/full opens but fails every write, so the append must fail and close the writer.
        writer.create("/dev/full", source);
        ByteFile in = ByteFile::openForReading(source);
        QVERIFY_THROWS_EXCEPTION(FileError, writer.appendMember(in, "123", pump));
        QVERIFY(!writer.isOpen());
    }

    // Positions past 2^31: a sparse archive whose separators lie beyond the 32-bit range.
    void scanPositionsPast32Bits()
    {
        // 2^31 + 3 puts the second write past the signed 32-bit range, leaving a hole after the
        // first seven bytes.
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
        const BoundaryTable table = scanArchive(archive, pump);
        // Member 2 runs from 7 to the separator at hole, so it is (hole + 5) - 7 - 5 = hole - 7
        // bytes. The last two boundaries are four apart, which gives member 3 its length of -1.
        QCOMPARE(slotsOf(table), (Boundaries{0, 7, hole + 5, hole + 9}));
        QCOMPARE(table.memberLength(2), hole - 7);
        QCOMPARE(table.memberLength(3), -1);
        // Removed at once, so the large file does not stay in the folder the other cases share.
        QFile::remove(archive);
    }
};

QTEST_GUILESS_MAIN(TestContainer)
#include "test_container.moc"
