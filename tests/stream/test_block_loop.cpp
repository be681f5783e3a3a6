/*
 * Checks that transformStream hands the same block buffer to streams run one after another, but
 * gives a stream started inside another's sink a buffer of its own, by comparing the outer output
 * with one single-pass StreamTransform.
 */
#include "cipher/stream_transform.h"
#include "test_support.h"

#include <QTest>

#include <cstring>

using namespace Vexlock;
using namespace TestSupport;

class TestBlockLoop : public QObject
{
    Q_OBJECT

private slots:
    // Streams one after another share a block; a stream run from another's sink (a step
    // inside another's pump) must not, or it would overwrite the outer block in use.
    void nestedStreamsKeepBlocksOfTheirOwn()
    {
        // A buffer released at the end of its scope is handed out again, so the next BlockBuffer
        // has the same address.
        const char* first = nullptr;
        {
            BlockBuffer finished;
            first = finished.data();
        }
        BlockBuffer next;
        QCOMPARE(next.data(), first);

        const QByteArray outer = randomBytes(BlockSize + 100, 3);
        const QByteArray inner = randomBytes(5000, 4);
        const auto sourceOf = [](const QByteArray& data) {
            // Copies at most maxSize bytes per call and returns 0 at the end; data is held by
            // reference, so outer and inner must outlive both streams.
            return [&data, offset = qsizetype(0)](char* block, qsizetype maxSize) mutable {
                const qsizetype n = std::min(maxSize, data.size() - offset);
                std::memcpy(block, data.constData() + offset, std::size_t(n));
                offset += n;
                return n;
            };
        };
        EventPump pump;
        QByteArray outerOut, innerOut;
        const auto key = [] { return QByteArray("4711"); };
        transformStream(
            sourceOf(outer), Direction::Encode, key, pump, [&](const char* data, qsizetype size) {
                transformStream(sourceOf(inner), Direction::Encode, key, pump,
                                [&](const char* d, qsizetype n) { innerOut.append(d, n); });
                outerOut.append(data, size);
            });
        StreamTransform reference(Direction::Encode);
        reference.setKey("4711");
        QByteArray expected = outer;
        reference.apply(expected.data(), expected.size());
        QCOMPARE(outerOut, expected);
        // The BlockSize + 100 outer bytes arrive in two sink calls, so the 5000-byte inner stream
        // runs twice, giving 10000 bytes.
        QCOMPARE(innerOut.size(), 2 * inner.size());
    }
};

QTEST_GUILESS_MAIN(TestBlockLoop)
#include "test_block_loop.moc"
