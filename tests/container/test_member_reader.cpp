#include "container/archive_reader.h"
#include "container/member_reader.h"

#include "archive_test_support.h"

#include <QFile>
#include <QTest>

#include <optional>

#include <sys/stat.h>

using namespace Vexlock;
using namespace ArchiveTestSupport;

class TestMemberReader : public QObject, ArchiveFiles
{
    Q_OBJECT

private slots:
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
};

QTEST_GUILESS_MAIN(TestMemberReader)
#include "test_member_reader.moc"
