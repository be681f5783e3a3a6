#include "app/main_menu_window.h"
#include "app/window_registry.h"
#include "cipher/digit_key.h"
#include "filecrypt/decrypt_file_window.h"
#include "window_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <future>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vexlock;
using namespace TestSupport;

namespace {

// Byte by byte, as the rule reads: the n-th byte (from 1) uses counter n + 1, with the key
// the field held for it.
QByteArray decodedWith(const QByteArray& encrypted, const QByteArray& firstKey,
                       qsizetype switchAt = -1, const QByteArray& laterKey = {})
{
    QByteArray out(encrypted.size(), Qt::Uninitialized);
    for (qsizetype n = 0; n < encrypted.size(); ++n) {
        const QByteArray& key = switchAt >= 0 && n >= switchAt ? laterKey : firstKey;
        const int shift = DigitShift(key, KeyPosition(n + 2, key.size()));
        out[n] = char(DecodeByte(quint8(encrypted[n]), shift));
    }
    return out;
}

} // namespace

class TestDecryptFileWindow : public WindowTest
{
    Q_OBJECT

    QString status() const { return edit(Form8, "Edit6")->text(); }

    void decrypt(const QString& source, const QString& destination, const QString& key)
    {
        edit(Form8, "Edit2")->setText(source);
        edit(Form8, "Edit4")->setText(destination);
        edit(Form8, "Edit3")->setText(key);
        button(Form8, "Button3")->click();
    }

private slots:
    // Opening fails before "Расшифровать" hides, so the step can be tried again.
    void openingFailureKeepsTheStartButton_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<bool>("destinationAppears");
        QTest::newRow("missing source") << "missing.bin"
                                        << "plain.bin" << false;
        QTest::newRow("destination in a missing folder") << "secret.bin"
                                                         << "nowhere/plain.bin" << false;
        QTest::newRow("destination is a folder") << "secret.bin"
                                                 << "folder" << true;
    }
    void openingFailureKeepsTheStartButton()
    {
        QFETCH(QString, source);
        QFETCH(QString, destination);
        QFETCH(bool, destinationAppears);
        WorkDir dir;
        const QByteArray encrypted = randomBytes(2000, 1);
        writeFile(dir.path("secret.bin"), encrypted);
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        openUnlocked(Form8);
        const int descriptors = openDescriptors();

        decrypt(source, destination, "123456");

        QCOMPARE(status(), QStringLiteral("Ошибка"));
        QVERIFY(shown(Form8, "Button3"));
        QCOMPARE(QFileInfo::exists(dir.path(destination)), destinationAppears);
        QCOMPARE(readFile(dir.path("secret.bin")), encrypted);
        QCOMPARE(openDescriptors(), descriptors);

        // A corrected pair of paths then works in the same window.
        decrypt("secret.bin", "plain.bin", "123456");
        QCOMPARE(status(), QStringLiteral("Успешно"));
        QVERIFY(shown(Form8, "Button3"));
        QCOMPARE(readFile(dir.path("plain.bin")), decodedWith(encrypted, "123456"));
    }

    // The key length is taken only when a byte is to be decoded.
    void emptyKey_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("statusAfter");
        QTest::addColumn<bool>("startShown");
        QTest::newRow("non-empty source") << QByteArray("abc") << "Ошибка" << false;
        QTest::newRow("empty source") << QByteArray() << "Успешно" << true;
    }
    void emptyKey()
    {
        QFETCH(QByteArray, source);
        QFETCH(QString, statusAfter);
        QFETCH(bool, startShown);
        WorkDir dir;
        writeFile(dir.path("secret.bin"), source);
        writeFile(dir.path("plain.bin"), "old contents");
        openUnlocked(Form8);
        const int descriptors = openDescriptors();

        decrypt("secret.bin", "plain.bin", QString());

        QCOMPARE(status(), statusAfter);
        QCOMPARE(shown(Form8, "Button3"), startShown);
        QVERIFY(QFileInfo::exists(dir.path("plain.bin")));
        QCOMPARE(QFileInfo(dir.path("plain.bin")).size(), 0);
        QCOMPARE(openDescriptors(), descriptors);
    }

    // Any typed text is a key: its UTF-8 bytes give the positions, and a byte that is not a
    // digit shifts by 0. A success is reported whatever the key.
    void typedKeysDecodeByPosition_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("with a nine") << "9";
        QTest::newRow("nines and digits") << "1992";
        QTest::newRow("letters and a blank") << "4a 9b7";
        QTest::newRow("Cyrillic letters") << "3ж9я1";
        QTest::newRow("one character copies") << "7";
        QTest::newRow("long") << "98765432109876543210987654321";
        // More than a line edit takes unless told otherwise (32,767): a pasted key must not
        // be cut short without a word.
        QTest::newRow("40,000 characters") << typedDigits(40000, 7);
    }
    void typedKeysDecodeByPosition()
    {
        QFETCH(QString, key);
        WorkDir dir;
        const QByteArray encrypted = randomBytes(300000, 2);
        writeFile(dir.path("secret.bin"), encrypted);
        openUnlocked(Form8);

        decrypt("secret.bin", "plain.bin", key);

        QCOMPARE(edit(Form8, "Edit3")->text(), key);
        QCOMPARE(status(), QStringLiteral("Успешно"));
        QVERIFY(shown(Form8, "Button3"));
        const QByteArray decoded = readFile(dir.path("plain.bin"));
        QCOMPARE(decoded, decodedWith(encrypted, key.toUtf8()));
        if (key.size() == 1)
            QCOMPARE(decoded, encrypted);
    }

    // The key field is read anew while the run goes on: bytes decoded after an edit use the
    // new text, with the position counter running on. The source is a pipe whose second part
    // comes only once the key has been edited, so the run surely pumps between its blocks.
    void keyEditedDuringTheRunAppliesToTheBytesThatFollow()
    {
        WorkDir dir;
        const QString fifo = dir.path("secret.fifo");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const QByteArray encrypted = randomBytes(400000, 3);
        // Held open for writing before the step opens the pipe, so the step sees no early end.
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_RDWR);
        QVERIFY(writer >= 0);
        std::promise<void> keyEdited;
        std::thread feeder([writer, &encrypted, edited = keyEdited.get_future()] {
            const qsizetype half = encrypted.size() / 2;
            auto put = [writer](const char* data, qsizetype size) {
                while (size > 0) {
                    const ssize_t n = ::write(writer, data, size_t(size));
                    if (n <= 0)
                        return;
                    data += n;
                    size -= n;
                }
            };
            put(encrypted.constData(), half);
            edited.wait();
            put(encrypted.constData() + half, encrypted.size() - half);
            ::close(writer);
        });
        openUnlocked(Form8);

        const QByteArray firstKey = "123456";
        const QByteArray laterKey = "9ж8";
        qsizetype switchAt = -1;
        QTimer everyPump;
        everyPump.setInterval(0);
        connect(&everyPump, &QTimer::timeout, this, [&] {
            const qint64 written = QFileInfo(dir.path("plain.bin")).size();
            if (switchAt < 0 && written > 0) {
                switchAt = written;
                edit(Form8, "Edit3")->setText(QString::fromUtf8(laterKey));
                keyEdited.set_value();
            }
        });
        everyPump.start();

        decrypt(fifo, "plain.bin", QString::fromUtf8(firstKey));
        everyPump.stop();
        if (switchAt < 0)
            keyEdited.set_value();

        // Should the step have stopped early, drain the pipe so the feeder can finish.
        const int drain = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        char sink[65536];
        for (pollfd p{drain, POLLIN, 0};
             ::poll(&p, 1, 2000) > 0 && ::read(drain, sink, sizeof sink) > 0;)
            ;
        ::close(drain);
        feeder.join();

        QCOMPARE(status(), QStringLiteral("Успешно"));
        QVERIFY2(switchAt > 0 && switchAt < encrypted.size(),
                 qPrintable(QString::number(switchAt)));
        const QByteArray decoded = readFile(dir.path("plain.bin"));
        QCOMPARE(decoded.size(), encrypted.size());
        QCOMPARE(decoded, decodedWith(encrypted, firstKey, switchAt, laterKey));
        QVERIFY(decoded != decodedWith(encrypted, firstKey));
    }

    // Emptying the key field while the run goes on fails the step at the next byte; what was
    // written stays.
    void keyEmptiedDuringTheRunFailsIt()
    {
        WorkDir dir;
        const QByteArray encrypted = randomBytes(4 * 1024 * 1024, 4);
        writeFile(dir.path("secret.bin"), encrypted);
        openUnlocked(Form8);
        const int descriptors = openDescriptors();
        QTimer::singleShot(0, Form8, [] { edit(Form8, "Edit3")->clear(); });

        decrypt("secret.bin", "plain.bin", "123456");

        QCOMPARE(status(), QStringLiteral("Ошибка"));
        QVERIFY(!shown(Form8, "Button3"));
        QVERIFY(QFileInfo::exists(dir.path("plain.bin")));
        QVERIFY(QFileInfo(dir.path("plain.bin")).size() < encrypted.size());
        QCOMPARE(openDescriptors(), descriptors);
    }

    void successLeavesTheWindowReadyForAnotherRun()
    {
        WorkDir dir;
        const QByteArray encrypted = randomBytes(5000, 5);
        writeFile(dir.path("secret.bin"), encrypted);
        openUnlocked(Form8);
        decrypt("secret.bin", "plain.bin", "111");
        QCOMPARE(status(), QStringLiteral("Успешно"));

        // Same fields, another key: the destination is replaced without a question.
        edit(Form8, "Edit3")->setText("222");
        button(Form8, "Button3")->click();

        QCOMPARE(status(), QStringLiteral("Успешно"));
        QVERIFY(shown(Form8, "Button3"));
        QCOMPARE(edit(Form8, "Edit2")->text(), QStringLiteral("secret.bin"));
        QCOMPARE(readFile(dir.path("plain.bin")), decodedWith(encrypted, "222"));
    }
};

QTEST_MAIN(TestDecryptFileWindow)
#include "test_decrypt_file_window.moc"
