/*
 * Checks the archive scan: its boundaries match a byte-by-byte five-byte window, even where read
 * blocks cut a separator, its table stores a fixed number of slots while counting every separator,
 * and its positions run past the 32-bit range. Expected positions come from byteWindowBoundaries
 * or are written out by hand.
 */
#include "container/archive_scan.h"

#include "archive_test_support.h"

#include <QFile>
#include <QTest>

using namespace Vexlock;
using namespace ArchiveTestSupport;

class TestArchiveScan : public QObject, ArchiveFiles
{
    Q_OBJECT

private slots:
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
        // Two full blocks and a tail, with the insertion placed the same distance before each
        // block end.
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
        // The scan pumps events while it reads.
        QVERIFY(pump.pumpCount() > 0);
    }

    // The table keeps slot 1 at 0 and the ends of the first 99 separators; the scan counts the
    // ones past them, which no slot holds.
    void tableHoldsNinetyNineBoundaries()
    {
        QByteArray archive;
        // 101 separators back to back end at 5, 10, up to 505.
        for (int i = 0; i < 101; ++i)
            archive += Sep;
        EventPump pump;
        const BoundaryTable table = scanArchive(fileWith(archive), pump);
        QCOMPARE(table.count(), 101);
        QCOMPARE(table.slot(1), 0);
        QCOMPARE(table.slot(2), 5);
        // Slot k holds the end of separator k - 1, so slot 100 is 99 * 5 = 495.
        QCOMPARE(table.slot(100), 495);
        // Slot 101 would be 505 but lies past the table, so it reads as 0, as slot 0 does.
        QCOMPARE(table.slot(101), 0);
        QCOMPARE(table.slot(0), 0);
        QVERIFY(table.hasMember(99));
        QVERIFY(!table.hasMember(100));
        QVERIFY(!table.hasMember(0));
        // An empty table has no member.
        QVERIFY(!BoundaryTable().hasMember(1));
        QCOMPARE(BoundaryTable().slot(1), 0);
    }

    // Positions past 2^31: a sparse archive whose separators lie beyond the 32-bit range.
    void scanPositionsPast32Bits()
    {
        // Seeking to 2^31 + 3 leaves a hole of zero bytes between the two writes.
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
        // Member 2 runs from 7 to the separator that ends at hole + 5, so its length is hole + 5 -
        // 7 - 5 = hole - 7.
        QCOMPARE(lengthOfMember(bounds, 2), hole - 7);
        QCOMPARE(lengthOfMember(bounds, 3), -1);
        QFile::remove(archive);
    }
};

QTEST_GUILESS_MAIN(TestArchiveScan)
#include "test_archive_scan.moc"
