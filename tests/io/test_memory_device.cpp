#include "io/memory_device.h"

#include "io/byte_file.h"
#include "test_support.h"

#include <QTest>

#include <cerrno>
#include <functional>

using namespace Vexlock;
using namespace TestSupport;

namespace {

const QByteArray Content = QByteArrayLiteral("original bytes\0\xff\x80 of the file");

// Where the same steps run: a file on disk or a memory device, opened and read back.
struct Backend
{
    std::function<ByteFile()> create;
    std::function<ByteFile()> open;
    std::function<QByteArray()> bytes;
};

// The system error a step fails with, or 0 for a failure of another kind; -1 when it succeeds.
int errorOf(const std::function<void()>& step)
{
    try {
        step();
    } catch (const FileError& e) {
        return e.problem() == FileProblem::System ? e.error() : 0;
    }
    return -1;
}

} // namespace

class TestMemoryDevice : public QObject
{
    Q_OBJECT

    WorkDir m_dir{false};
    MemoryDevice m_device;

private slots:
    // The archive reader and writer run on memory devices in the fuzz targets and on files in
    // the programs: the same steps must give the same bytes and fail with the same errors.
    void behavesAsAFileOnDisk_data()
    {
        QTest::addColumn<bool>("inMemory");
        QTest::newRow("file on disk") << false;
        QTest::newRow("memory device") << true;
    }
    void behavesAsAFileOnDisk()
    {
        QFETCH(bool, inMemory);
        const QString path = m_dir.path("file");
        writeFile(path, "old bytes");
        m_device.setBytes("old bytes");
        const Backend backend =
            inMemory ? Backend{[this] { return ByteFile::createForWriting(m_device); },
                               [this] { return ByteFile::openForReading(m_device); },
                               [this] { return m_device.bytes(); }}
                     : Backend{[path] { return ByteFile::createForWriting(path); },
                               [path] { return ByteFile::openForReading(path); },
                               [path] { return readFile(path); }};
        {
            ByteFile writer = backend.create();
            QVERIFY(writer.isOpen() && writer.isRegular());
            QCOMPARE(backend.bytes(), QByteArray());
            writer.write("abcdef", 6);
            // Cut back, the next write follows the new end; a longer cut adds zero bytes.
            writer.truncate(3);
            writer.write("xy", 2);
            writer.truncate(7);
            writer.write("!", 1);
            writer.write("", 0);
            writer.sync();
            char c = 0;
            QCOMPARE(errorOf([&] { writer.read(&c, 1); }), EBADF);
            QCOMPARE(errorOf([&] { writer.readAt(0, &c, 1); }), EBADF);
            QCOMPARE(errorOf([&] { writer.truncate(-1); }), EINVAL);
            writer.close();
            QVERIFY(!writer.isOpen());
            QCOMPARE(errorOf([&] { writer.write("x", 1); }), 0);
        }
        const QByteArray written("abcxy\0\0!", 8);
        QCOMPARE(backend.bytes(), written);

        ByteFile reader = backend.open();
        QVERIFY(reader.isRegular());
        const qint64 readBefore = ByteFile::totalBytesRead();
        char tail[4] = {};
        QCOMPARE(reader.read(tail, 2), qsizetype(2));
        // At an offset, the stream's own position stays.
        QCOMPARE(reader.readAt(5, tail, sizeof tail), qsizetype(3));
        QCOMPARE(QByteArray(tail, 3), QByteArray("\0\0!", 3));
        QCOMPARE(reader.readAt(8, tail, sizeof tail), qsizetype(0));
        QCOMPARE(readToEnd(reader), written.mid(2));
        QCOMPARE(reader.read(tail, sizeof tail), qsizetype(0));
        // Every byte read counts for a progress display, those read at an offset too: 2 + 3 + 6.
        QCOMPARE(ByteFile::totalBytesRead() - readBefore, 11);
        QCOMPARE(errorOf([&] { reader.readAt(-1, tail, sizeof tail); }), EINVAL);
        QCOMPARE(errorOf([&] { reader.write("x", 1); }), EBADF);
        QCOMPARE(errorOf([&] { reader.truncate(0); }), EINVAL);
        reader.close();
        QCOMPARE(backend.bytes(), written);
    }

    // A memory device reads and writes as a regular file does: from the first byte, at an
    // offset, cut shorter or longer, and only in the mode it was opened for.
    void memoryDeviceIsWrittenAndReadBack()
    {
        MemoryDevice device(QByteArray("old bytes"));
        {
            ByteFile writer = ByteFile::createForWriting(device);
            QVERIFY(writer.isOpen() && writer.isRegular());
            QCOMPARE(device.bytes(), QByteArray());
            writer.write(Content.constData(), 4);
            writer.write(Content.constData() + 4, Content.size() - 4);
            QCOMPARE(device.bytes(), Content);
            char c = 0;
            QVERIFY_THROWS_EXCEPTION(FileError, writer.read(&c, 1));
            // Cut back, the next write follows the new end; a longer cut adds zero bytes.
            writer.truncate(3);
            writer.write("xy", 2);
            QCOMPARE(device.bytes(), Content.left(3) + "xy");
            writer.truncate(8);
            QCOMPARE(device.bytes(), Content.left(3) + QByteArray("xy\0\0\0", 5));
            QVERIFY_THROWS_EXCEPTION(FileError, writer.truncate(-1));
            writer.write("!", 1);
            writer.close();
            QVERIFY(!writer.isOpen());
        }
        const QByteArray written = device.bytes();
        QCOMPARE(written.size(), 9);
        const qint64 readBefore = ByteFile::totalBytesRead();
        ByteFile reader = ByteFile::openForReading(device);
        QCOMPARE(readToEnd(reader), written);
        QCOMPARE(ByteFile::totalBytesRead() - readBefore, qint64(written.size()));
        char tail[4] = {};
        QCOMPARE(reader.readAt(6, tail, sizeof tail), qsizetype(3));
        QCOMPARE(QByteArray(tail, 3), written.mid(6));
        QCOMPARE(reader.readAt(9, tail, sizeof tail), qsizetype(0));
        QVERIFY_THROWS_EXCEPTION(FileError, reader.readAt(-1, tail, sizeof tail));
        QVERIFY_THROWS_EXCEPTION(FileError, reader.write("x", 1));
        QVERIFY_THROWS_EXCEPTION(FileError, reader.truncate(0));
        // A moved file keeps its place and its hold on the device.
        ByteFile moved = std::move(reader);
        QVERIFY(!reader.isOpen());
        QCOMPARE(moved.read(tail, 1), qsizetype(0));
        QVERIFY_THROWS_EXCEPTION(FileError, ByteFile::createForWriting(device));
    }

    // A memory device is held as a file on disk is: readers share it, a writer has it alone,
    // and its bytes are not replaced while anyone holds it.
    void memoryDeviceFollowsTheRegistryRules_data()
    {
        QTest::addColumn<bool>("heldForWriting");
        QTest::addColumn<bool>("forWriting");
        QTest::addColumn<bool>("refused");
        QTest::newRow("read beside a reader") << false << false << false;
        QTest::newRow("write beside a reader") << false << true << true;
        QTest::newRow("read beside a writer") << true << false << true;
        QTest::newRow("write beside a writer") << true << true << true;
    }
    void memoryDeviceFollowsTheRegistryRules()
    {
        QFETCH(bool, heldForWriting);
        QFETCH(bool, forWriting);
        QFETCH(bool, refused);
        MemoryDevice device(Content);
        MemoryDevice other;
        const auto open = [&](MemoryDevice& d) {
            return forWriting ? ByteFile::createForWriting(d) : ByteFile::openForReading(d);
        };
        {
            ByteFile held = heldForWriting ? ByteFile::createForWriting(device)
                                           : ByteFile::openForReading(device);
            const QByteArray before = device.bytes();
            if (refused)
                QVERIFY_THROWS_EXCEPTION(FileError, open(device));
            else
                QCOMPARE(open(device).id(), held.id());
            QCOMPARE(device.bytes(), before);
            QVERIFY_THROWS_EXCEPTION(FileError, device.setBytes("new"));
            QVERIFY(device.isOpen());
            // Another device is another file.
            QVERIFY(open(other).id() != held.id());
        }
        QVERIFY(!device.isOpen());
        QVERIFY(open(device).isOpen());
        device.setBytes("new");
        QCOMPARE(device.bytes(), QByteArray("new"));
    }
};

QTEST_GUILESS_MAIN(TestMemoryDevice)
#include "test_memory_device.moc"
