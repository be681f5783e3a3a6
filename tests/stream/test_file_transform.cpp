#include "stream/block_loop.h"
#include "test_support.h"

#include <QFile>
#include <QTest>
#include <QThread>

using namespace Vexlock;
using namespace TestSupport;

namespace {

// What happened, in order: 'P' for a pump, 'K' for a key read, 'S' for a block to the sink.
QByteArray s_log;
// The key field as the window would show it; a test may edit it from inside a pump.
QByteArray s_keyField;
std::function<void()> s_duringPump;

void recordPump()
{
    s_log += 'P';
    if (s_duringPump)
        s_duringPump();
}

QByteArray readKeyField()
{
    s_log += 'K';
    return s_keyField;
}

} // namespace

class TestFileTransform : public QObject
{
    Q_OBJECT

    WorkDir m_dir{false};

    QString path(const QString& name) const { return m_dir.path(name); }

    void writeFile(const QString& name, const QByteArray& data)
    {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(data), data.size());
    }
    QByteArray readFile(const QString& name)
    {
        QFile file(path(name));
        if (!file.open(QIODevice::ReadOnly))
            return "(missing)";
        return file.readAll();
    }

    // Moves a file through the transform with the recording pump and key field.
    qint64 transformFile(const QString& from, const QString& to, Direction direction)
    {
        ByteFile source = ByteFile::openForReading(path(from));
        ByteFile destination = ByteFile::createForWriting(path(to), path(from));
        EventPump pump;
        const qint64 moved = transformStream(source, destination, direction, readKeyField, pump);
        destination.close();
        source.close();
        return moved;
    }

private slots:
    void initTestCase() { EventPump::setProcessEventsForTesting(recordPump); }
    void cleanupTestCase() { EventPump::setProcessEventsForTesting(nullptr); }
    void init()
    {
        s_log.clear();
        s_keyField.clear();
        s_duringPump = nullptr;
    }

    void roundTripThroughFiles_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<QByteArray>("key");

        QTest::newRow("one byte") << qsizetype(1) << QByteArray("123456");
        QTest::newRow("block less one") << BlockSize - 1 << QByteArray("802");
        QTest::newRow("one block") << BlockSize << QByteArray("0000000000010");
        QTest::newRow("block and one") << BlockSize + 1 << QByteArray(200, '7');
        QTest::newRow("several blocks, typed key")
            << 3 * BlockSize + 17 << QStringLiteral("ключ 9 и 5").toUtf8();
    }
    void roundTripThroughFiles()
    {
        QFETCH(qsizetype, size);
        QFETCH(QByteArray, key);
        const QByteArray plain = randomBytes(size, 4242);
        writeFile("plain", plain);
        s_keyField = key;

        QCOMPARE(transformFile("plain", "encrypted", Direction::Encode), qint64(size));
        const QByteArray encrypted = readFile("encrypted");
        QCOMPARE(encrypted, transformed(plain, key, Direction::Encode));
        QVERIFY(encrypted != plain);

        QCOMPARE(transformFile("encrypted", "restored", Direction::Decode), qint64(size));
        QCOMPARE(readFile("restored"), plain);
        QVERIFY(s_log.startsWith("PK"));
    }

    void emptySourceNeedsNeitherPumpNorKey()
    {
        writeFile("empty", {});
        for (Direction direction : {Direction::Encode, Direction::Decode}) {
            QCOMPARE(transformFile("empty", "out", direction), qint64(0));
            QCOMPARE(readFile("out"), QByteArray());
        }
        QCOMPARE(s_log, QByteArray());
    }

    void emptyKeyFailsBeforeAnyByteIsWritten()
    {
        writeFile("plain", "some bytes");
        QVERIFY_THROWS_EXCEPTION(EmptyKeyError, transformFile("plain", "out", Direction::Decode));
        QCOMPARE(readFile("out"), QByteArray());
        QCOMPARE(s_log, QByteArray("PK"));
    }

    // The key field edited during a pump applies from the next block on, with the counter
    // running on; the key is read once after every pump and never otherwise.
    void keyEditedDuringPumpAppliesFromNextBlock()
    {
        const QByteArray plain(3 * BlockSize, '\0');
        writeFile("plain", plain);
        s_keyField = "123";
        s_duringPump = [] {
            if (s_log.count('P') == 2)
                s_keyField = "45";
        };
        ByteFile source = ByteFile::openForReading(path("plain"));
        EventPump pump;
        QByteArray out;
        const auto sink = [&out](const char* data, qsizetype size) {
            s_log += 'S';
            out.append(data, size);
            // Makes the pump due before the next block.
            QThread::msleep(EventPump::IntervalNs / 1'000'000 + 2);
        };
        QCOMPARE(transformStream(source, Direction::Encode, readKeyField, pump, sink),
                 qint64(plain.size()));
        QCOMPARE(s_log, QByteArray("PKSPKSPKS"));

        QByteArray expected = plain;
        StreamTransform reference(Direction::Encode);
        reference.setKey("123");
        reference.apply(expected.data(), BlockSize);
        reference.setKey("45");
        reference.apply(expected.data() + BlockSize, 2 * BlockSize);
        QCOMPARE(out, expected);
        // Block 2 starts at byte BlockSize + 1, counter BlockSize + 2: an even position
        // under the two-byte key, so its first byte is unchanged and its second gets 4.
        QCOMPARE(out.mid(BlockSize, 2), QByteArray("\0\4", 2));
    }

    void countReadsExactlyThatManyBytes()
    {
        const QByteArray data = randomBytes(BlockSize + 1000, 99);
        writeFile("member", data);
        s_keyField = "3141592";
        ByteFile source = ByteFile::openForReading(path("member"));
        EventPump pump;
        QByteArray out;
        const auto sink = [&out](const char* d, qsizetype size) { out.append(d, size); };
        const qint64 count = BlockSize + 600;
        QCOMPARE(transformStream(source, Direction::Decode, readKeyField, pump, sink, count),
                 count);
        QCOMPARE(out, transformed(data.left(count), "3141592", Direction::Decode));

        // The source stays just past the member, so the next one can follow.
        QByteArray rest(400, '\0');
        QCOMPARE(source.read(rest.data(), rest.size() + 1), qsizetype(400));
        QCOMPARE(rest, data.mid(count));

        // Nothing left: a count of 0 needs neither pump nor key.
        s_log.clear();
        QCOMPARE(transformStream(source, Direction::Decode, readKeyField, pump, sink, 0),
                 qint64(0));
        QCOMPARE(s_log, QByteArray());
    }

    void countBeyondTheEndFails()
    {
        writeFile("short", randomBytes(BlockSize + 10, 5));
        s_keyField = "555";
        ByteFile source = ByteFile::openForReading(path("short"));
        EventPump pump;
        qint64 delivered = 0;
        const auto sink = [&delivered](const char*, qsizetype size) { delivered += size; };
        QVERIFY_THROWS_EXCEPTION(FileError, transformStream(source, Direction::Decode, readKeyField,
                                                            pump, sink, BlockSize + 11));
        QCOMPARE(delivered, qint64(BlockSize));
    }

    void failingWriteFails()
    {
        writeFile("plain", randomBytes(5000, 6));
        s_keyField = "777";
        ByteFile source = ByteFile::openForReading(path("plain"));
        ByteFile destination = ByteFile::createForWriting("/dev/full");
        EventPump pump;
        QVERIFY_THROWS_EXCEPTION(
            FileError, transformStream(source, destination, Direction::Encode, readKeyField, pump));
    }
};

QTEST_GUILESS_MAIN(TestFileTransform)
#include "test_file_transform.moc"
