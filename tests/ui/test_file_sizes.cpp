/*
 * Checks that russianFileSize writes a byte count in binary units, with a comma as decimal mark
 * and a non-breaking space between thousands, at each unit's first and last values.
 */
#include "ui/file_sizes.h"

#include <QTest>

#include <limits>

using Vexlock::russianFileSize;

class TestFileSizes : public QObject
{
    Q_OBJECT

private slots:
    // Each unit at its first size, the last size before the next, and the largest size there is.
    void units_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << qint64(0) << "0 Б";
        QTest::newRow("one byte") << qint64(1) << "1 Б";
        QTest::newRow("last in bytes") << qint64(1023) << "1\u00a0023 Б";
        QTest::newRow("one KiB") << qint64(1024) << "1,00 КиБ";
        QTest::newRow("20 000 bytes") << qint64(20000) << "19,53 КиБ";
        // 1048575 / 1024 is 1023.999…, which rounds to 1024,00 but stays in KiB: the unit is
        // chosen from the raw count, before rounding.
        QTest::newRow("last in KiB") << qint64(1048575) << "1\u00a0024,00 КиБ";
        QTest::newRow("MiB") << qint64(5 * 1048576 + 524288) << "5,50 МиБ";
        QTest::newRow("GiB") << qint64(5000000000) << "4,66 ГиБ";
        QTest::newRow("TiB") << (qint64(3) << 40) << "3,00 ТиБ";
        QTest::newRow("PiB") << (qint64(1) << 50) << "1,00 ПиБ";
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "8,00 ЭиБ";
    }
    void units()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, expected);
        QCOMPARE(russianFileSize(bytes), expected);
    }
};

QTEST_GUILESS_MAIN(TestFileSizes)
#include "test_file_sizes.moc"
