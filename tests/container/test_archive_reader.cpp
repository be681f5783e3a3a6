/*
 * Exercises the archive reader on archives made by the writer or laid out byte by byte. It checks
 * that the scan's boundary table, member-by-member extraction through ArchiveReader, the one-pass
 * extractArchive into a recording sink and a round trip through memory devices all restore what
 * the reference encoding and reference extraction predict. ArchiveReader is driven in a fixed
 * order: scan, then open, then extractMember for members 1, 2 and onward. The failure cases check
 * which exception each misuse or damaged input raises, and that a failed extraction leaves the
 * reader closed.
 */
#include "container/archive_reader.h"

#include "archive_test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

using namespace Vexlock;
using namespace TestSupport;
using namespace ArchiveTestSupport;

class TestArchiveReader : public QObject, ArchiveFiles
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QByteArrayList>("members");
        QTest::addColumn<QByteArray>("key");
        // A fixed seed keeps the generated rows the same on every run.
        QRandomGenerator random(7);
        const auto randomMembers = [&random](int count) {
            QByteArrayList members;
            for (int i = 0; i < count; ++i) {
                // Members 0, 10, 20 and so on get bounded(1), which is always 0 bytes, so empty
                // members are spread through the list; the rest hold 0 to 399 random bytes.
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
        // This row runs past the boundary table, so member-by-member reading restores only the
        // first BoundaryTable::MaxMembers, while the scan's count and the one-pass extraction
        // still reach all 150.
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
        QCOMPARE(readFile(archive), expected);

        // Member by member, as far as the table reaches; the scan counts them all.
        const QByteArrayList restorable = members.mid(0, BoundaryTable::MaxMembers);
        qint64 count = 0;
        QCOMPARE(readArchive(archive, key, &count), restorable);
        // The count comes from the table after the scan, which counts every member even past
        // MaxMembers.
        QCOMPARE(count, members.size());
        // In one pass, every member.
        EventPump pump;
        ByteFile stream = ByteFile::openForReading(archive);
        RecordingSink sink;
        // The one-pass extraction has no table and returns the number of members it ended.
        QCOMPARE(extractArchive(
                     stream, [&key] { return key; }, pump, sink),
                 members.size());
        QCOMPARE(sink.ended, members);
        const Boundaries bounds = slotsOf(archive);
        // The leading slot at 0, plus the end of each member's separator.
        QCOMPARE(qint64(bounds.size()), members.size() + 1);
        for (qint64 m = 1; m <= members.size(); ++m)
            QCOMPARE(lengthOfMember(bounds, m), members[m - 1].size());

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

        // The five separator bytes alone make one member of length 0, ending at 5.
        QTest::newRow("one empty member") << Sep << Boundaries{0, 5} << QByteArrayList{""};
        QTest::newRow("one member of 3 bytes")
            << QByteArray("xyz|end|") << Boundaries{0, 8} << QByteArrayList{"xyz"};
        QTest::newRow("empty file") << QByteArray() << Boundaries{0} << QByteArrayList{};
        // The partial separators never complete, so the scan finds no member and readArchive
        // returns before opening.
        QTest::newRow("no separator")
            << QByteArray("|en|ed|end abc") << Boundaries{0} << QByteArrayList{};
        // The bytes after the last separator belong to no member.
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
        // Ends fall at 7 and 11, the second separator sharing the first one's bar. Member 2 has
        // length 11 - 7 - 5 = -1 and restores empty, yet five bytes are still passed to reach 12.
        // Member 3, of length 18 - 11 - 5 = 2, is read from 12 as "d|".
        QTest::newRow("member starts with end|")
            << QByteArray("ab|end|end|cd|end|") << Boundaries{0, 7, 11, 18}
            << QByteArrayList{"ab", "", "d|"};
        // Overlapping separators end at 5 and 9: an empty member, then one of length -1, which
        // restores empty too.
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

        // Each check gets a file of its own from fileWith.
        QCOMPARE(readArchive(fileWith(archive), key), expected);
        EventPump pump;
        // The table counts every slot except the leading one at 0.
        QCOMPARE(scanArchive(fileWith(archive), pump).count(), qint64(expectedSlots.size()) - 1);
        QCOMPARE(slotsOf(fileWith(archive)), expectedSlots);
    }

    void memberLengthCanBeNegative()
    {
        const QString archive = fileWith("|end|end|");
        const Boundaries bounds = slotsOf(archive);
        // Ends at 5 and 9: member 1 is 5 - 0 - 5 = 0 bytes, and member 2 is 9 - 5 - 5 = -1.
        QCOMPARE(lengthOfMember(bounds, 1), 0);
        QCOMPARE(lengthOfMember(bounds, 2), -1);
        EventPump pump;
        ArchiveReader reader;
        QCOMPARE(reader.scan(archive, pump), 2);
        reader.open(archive);
        const KeySource key = [] { return QByteArray("1"); };
        ByteFile out = ByteFile::createForWriting(freshPath());
        // extractMember returns true while another member follows and false for the last; the
        // member of length -1 still extracts, empty.
        QVERIFY(reader.extractMember(1, key, pump, out));
        QVERIFY(!reader.extractMember(2, key, pump, out));
        // Member 3 lies past the two that the scan counted, which is a logic error rather than a
        // file failure.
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
            // With key "47", every second byte of a member is shifted by 4, so a reader that is
            // one byte off decodes different bytes.
            QTest::addRow("tricky bytes, seed %u", seed) << trickyBytes(random) << QByteArray("47");
        }
        // A flood longer than a block puts the stream thousands of bytes ahead of the
        // boundaries; members larger than a block follow it.
        QByteArray flood;
        // BlockSize / 2 copies of "|end" make 2 * BlockSize bytes. Each following bar completes an
        // overlapping separator, so boundaries come four bytes apart and each opens a member of
        // length -1.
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
        // The reference is cut to the table's size, so its tooMany flag matches the reader's
        // TooManyMembersError.
        const Extracted expected = referenceExtract(archive, key, BoundaryTable::MaxMembers);
        const Extracted found = extractAll(fileWith(archive), key);
        QCOMPARE(found.members, expected.members);
        QCOMPARE(found.fails, expected.fails);
        QCOMPARE(found.failedPart, expected.failedPart);
        QCOMPARE(found.tooMany, expected.tooMany);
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
        // The pipe row names a fifo made in the work folder; any file left at that path is removed
        // first so that mkfifo can create it.
        if (archive == "pipe") {
            archive = path("pipe");
            QFile::remove(archive);
            QCOMPARE(::mkfifo(QFile::encodeName(archive).constData(), 0600), 0);
        }
        EventPump pump;
        QVERIFY_THROWS_EXCEPTION(FileError, scanArchive(archive, pump));
        ArchiveReader reader;
        QVERIFY_THROWS_EXCEPTION(FileError, reader.open(archive));
        // A failed open leaves the reader closed.
        QVERIFY(!reader.isOpen());
        // Through an open stream.
        ByteFile stream = ByteFile::openForReading(archive);
        // An already open stream is refused in the same way.
        QVERIFY_THROWS_EXCEPTION(FileError, reader.open(std::move(stream)));
        QVERIFY(!reader.isOpen());
    }

    void outputNamingTheOpenArchiveFails()
    {
        const QString archive = writeArchive({"one", "two"}, "55");
        EventPump pump;
        ArchiveReader reader;
        QCOMPARE(reader.scan(archive, pump), 2);
        // The second argument names the archive, which the output must not be.
        ByteFile out = ByteFile::createForWriting(freshPath(), archive);
        reader.open(archive);
        QVERIFY(reader.extractMember(
            1, [] { return QByteArray("55"); }, pump, out));
        // A different spelling of the archive's path, through "/../", is refused as well.
        QVERIFY_THROWS_EXCEPTION(
            FileError,
            ByteFile::createForWriting(archive + "/../" + QFileInfo(archive).fileName(), archive));
        QVERIFY_THROWS_EXCEPTION(FileError, ByteFile::createForWriting(archive, archive));
        reader.close();
        // 3 + 3 + 10 is two three-byte members and two five-byte separators, so the archive was
        // left unchanged.
        QCOMPARE(readFile(archive).size(), 3 + 3 + 10);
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
        // With six bytes kept, member 1's four bytes are read, but the five separator bytes passed
        // before member 2 run past the end. Member 1 therefore fails with all of "aaaa" written.
        QTest::newRow("inside the skipped separator") << 4 << 6 << 1 << QByteArray("aaaa");
        // With eleven bytes kept, member 2 starts at 9 and gets only bytes 9 and 10.
        QTest::newRow("inside member 2") << 4 << 11 << 2 << QByteArray("bb");
        QTest::newRow("emptied") << 4 << 0 << 1 << QByteArray();
        // Over several blocks: every block read before the end reaches the output.
        const int large = 3 * int(BlockSize);
        // 3 * BlockSize bytes, cut 1000 bytes short.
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
        // The table still holds the ends found before the cut.
        QVERIFY(QFile::resize(archive, keptBytes));
        reader.open(archive);
        const KeySource key = [] { return QByteArray("1"); };
        for (int m = 1; m < failingMember; ++m) {
            ByteFile out = ByteFile::createForWriting(freshPath());
            // The members before the failing one extract normally.
            reader.extractMember(m, key, pump, out);
        }
        const QString output = freshPath();
        ByteFile out = ByteFile::createForWriting(output);
        QVERIFY_THROWS_EXCEPTION(FileError, reader.extractMember(failingMember, key, pump, out));
        // The failure closes the reader.
        QVERIFY(!reader.isOpen());
        // The output is closed so that the bytes written before the failure can be read back.
        out.close();
        QCOMPARE(readFile(output), failedOutput);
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
        // An empty member has no byte to decode, so an empty key is enough.
        QVERIFY(reader.extractMember(1, empty, pump, out));
        out.close();
        QCOMPARE(readFile(firstOut), QByteArray());
        out = ByteFile::createForWriting(freshPath());
        // Member 2 holds one byte, which needs the key.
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
        // Extracting before open fails as a file error.
        QVERIFY_THROWS_EXCEPTION(FileError, reader.extractMember(
                                                1, [] { return "12"; }, pump, out));
        reader.open(archive);
        // After open, member 2 may not come before member 1.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, reader.extractMember(
                                                       2, [] { return "12"; }, pump, out));
    }

    void unopenableArchiveFails()
    {
        EventPump pump;
        ArchiveReader reader;
        // A folder and a missing path both fail to scan.
        QVERIFY_THROWS_EXCEPTION(FileError, reader.scan(folder(), pump));
        QVERIFY_THROWS_EXCEPTION(FileError, reader.scan(path("missing"), pump));
    }
};

QTEST_GUILESS_MAIN(TestArchiveReader)
#include "test_archive_reader.moc"
