/*
 * Checks a streaming separator matcher against a plain byte-window search over the same bytes.
 * scanInPieces drives next() over pieces of the input and records position() after each step that
 * reports a boundary. position() counts every byte consumed so far, so a boundary's position is
 * the offset just past the separator. The marked test passes a bitmask of '|' bytes in a single
 * call. The table test shows that one separator's closing bar can open the next.
 */
#include "container/separator_matcher.h"

#include "archive_test_support.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

using namespace Vexlock;
using namespace ArchiveTestSupport;

namespace {

// Feeds the data in random pieces, or all at once.
Boundaries scanInPieces(const QByteArray& data, QRandomGenerator& random, bool whole,
                        qint64* position)
{
    // A fresh matcher per call, so position() starts at 0 and ends at data.size().
    SeparatorMatcher matcher;
    Boundaries found;
    qsizetype offset = 0;
    while (offset < data.size()) {
        // Mostly small pieces, so partial separators straddle piece ends often.
        const qsizetype wanted = whole                    ? data.size()
                                 : random.bounded(8) == 0 ? random.bounded(200) + 1
                                                          : random.bounded(7) + 1;
        const qsizetype piece = std::min(wanted, data.size() - offset);
        // next() can consume less than it is given, since it stops at a boundary, so the rest of
        // the piece is fed again.
        for (qsizetype done = 0; done < piece;) {
            const auto step = matcher.next(data.constData() + offset + done, piece - done);
            // A step consuming nothing would loop forever here.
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

} // namespace

class TestSeparatorMatcher : public QObject
{
    Q_OBJECT

private slots:
    void matcherFindsWhatTheByteWindowFinds()
    {
        for (quint32 seed = 1; seed <= 400; ++seed) {
            QRandomGenerator random(seed);
            const QByteArray data = trickyBytes(random);
            const Boundaries expected = byteWindowBoundaries(data);
            for (const bool whole : {false, true}) {
                qint64 position = 0;
                // The generator goes on from where trickyBytes left it, so each seed also gets its
                // own piece sizes.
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
                // Each '|', and about one byte in barsOneIn, becomes '|' only one time in
                // barsOneIn and 'x' otherwise, so bars grow rarer as barsOneIn grows.
                if (c == '|' || random.bounded(barsOneIn) == 0)
                    c = random.bounded(barsOneIn) == 0 ? '|' : 'x';
            }
            // Three seeds in four plant one whole separator at a random offset.
            if (random.bounded(4) != 0 && data.size() >= Sep.size())
                data.replace(random.bounded(data.size() - Sep.size() + 1), Sep.size(), Sep);
            // One 64-bit word per 64 bytes, rounded up. For example, 130 bytes give 3 words, and a
            // '|' at index i sets bit i % 64 of word i / 64.
            std::vector<quint64> bars(std::size_t(data.size() + 63) / 64, 0);
            for (qsizetype i = 0; i < data.size(); ++i)
                if (data[i] == '|')
                    bars[std::size_t(i / 64)] |= quint64(1) << (i % 64);
            const Boundaries all = byteWindowBoundaries(data);
            SeparatorMatcher matcher;
            const auto step = matcher.next(data.constData(), data.size(), bars.data());
            const QString context = QStringLiteral("seed %1").arg(seed);
            QVERIFY2(step.boundary == !all.empty(), qPrintable(context));
            // Without a boundary the call takes every byte; with one it stops just past the first
            // separator.
            QVERIFY2(step.consumed == (all.empty() ? data.size() : all.front()),
                     qPrintable(context));
        }
    }

    void matcherCountsOverlaps_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<Boundaries>("expected");
        QTest::newRow("one") << QByteArray("|end|") << Boundaries{5};
        // The bar at index 4 closes the first separator and opens the second, giving boundaries at
        // 5 and 9.
        QTest::newRow("nine bytes, two boundaries") << QByteArray("|end|end|") << Boundaries{5, 9};
        QTest::newRow("back to back") << QByteArray("|end||end|") << Boundaries{5, 10};
        // The bar at index 3 restarts the match, so only the separator ending at 8 counts.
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
                // The offset moves by what was consumed, not by the piece size, since a step may
                // stop early at a boundary.
                offset += step.consumed;
                if (step.boundary)
                    found.push_back(matcher.position());
            }
            QCOMPARE(found, expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestSeparatorMatcher)
#include "test_separator_matcher.moc"
