/*
 * Tests how ByteFile opens, reads and writes files by name, and when it refuses a file that is
 * already open here under another name. init() builds a fresh WorkDir for each test with folder
 * "a" holding file "x", a symbolic link "link", a link "folderlink" to the folder and a hard link
 * "hard"; cleanup() drops it again. Relative names resolve inside that folder, as init() makes "a"
 * relative and then writes to path("a/x"). Most tests count open descriptors before and after a
 * step to check that a refused or failed step leaves nothing open. The pipe tests run the other
 * end in a PipePeer thread and use CountedPumps to decide when that peer arrives and when a wait
 * is aborted.
 */
#include "io/byte_file.h"
#include "io/event_pump.h"
#include "io/process_setup.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vexlock;
using namespace TestSupport;

namespace {

// QByteArrayLiteral keeps the embedded NUL and everything after it, so a reader or writer that
// stops at a NUL or alters high bytes fails the comparisons.
const QByteArray Content = QByteArrayLiteral("original bytes\0\xff\x80 of the file");

// Reads blocks of up to 4096 bytes through the pump and appends them until read() returns 0, which
// this helper takes as the end.
QByteArray readAll(ByteFile& file, EventPump& pump)
{
    QByteArray all;
    char block[4096];
    while (const qsizetype n = file.read(block, sizeof block, &pump))
        all.append(block, n);
    return all;
}

// The other end of a named pipe, in a thread of its own: it runs until it is done or released.
class PipePeer
{
public:
    // The thread starts in the initializer list, but m_released is declared before m_thread, so it
    // is already constructed when the body first reads it.
    explicit PipePeer(std::function<void(const std::atomic<bool>& released)> body)
        : m_thread([this, body] { body(m_released); })
    {
    }
    // Sets the flag before joining, so a body that waits in waitUntil() can return. A body that
    // never looks at the flag would keep join() waiting.
    ~PipePeer()
    {
        m_released = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};

// Polls every 5 ms until either flag is set. The default second flag is a false temporary, so it
// never ends the wait by itself.
void waitUntil(const std::atomic<bool>& released, const std::atomic<bool>& other = false)
{
    while (!released && !other)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

class TestByteFile : public QObject
{
    Q_OBJECT

private:
    // Engaged only between init() and cleanup(), so every test starts from a new folder.
    std::optional<WorkDir> m_dir;

    // Valid only while m_dir is engaged, that is inside a test function.
    QString path(const QString& name) const { return m_dir->path(name); }

    // The file "x" inside folder "a", named by several path texts; relative ones work from
    // the test's own folder.
    void aliasRows()
    {
        // Each row names the same file a/x twice, by "name" and by "alias"; the tests expect the
        // second text to be recognised as the file the first one opened.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("alias");
        QTest::newRow("relative vs absolute") << "a/x"
                                              << "<abs>a/x";
        QTest::newRow("absolute vs relative") << "<abs>a/x"
                                              << "a/x";
        QTest::newRow("./x vs x") << "a/x"
                                  << "./a/x";
        QTest::newRow("a/../x") << "a/x"
                                << "a/../a/./x";
        QTest::newRow("doubled slashes") << "a/x"
                                         << "a//x";
        // "link" stores the relative text "a/x", which resolves from the link's own folder.
        QTest::newRow("symbolic link") << "a/x"
                                       << "link";
        QTest::newRow("hard link") << "a/x"
                                   << "hard";
        // "folderlink" leads to the folder, so only the folder part of the path is an alias here.
        QTest::newRow("link to the folder") << "a/x"
                                            << "folderlink/x";
    }
    // A "<abs>" prefix is 5 characters long, so "<abs>a/x" becomes path("a/x"). Any other text is
    // returned unchanged and stays relative.
    QString resolve(QString text) const
    {
        if (text.startsWith(QLatin1String("<abs>")))
            text = path(text.mid(5));
        return text;
    }

private slots:
    // Runs once, before the first test function.
    void initTestCase() { prepareProcess(); }

    void init()
    {
        m_dir.emplace(false);
        QVERIFY(QDir().mkdir(QStringLiteral("a")));
        writeFile(path("a/x"), Content);
        QVERIFY(QFile::link(QStringLiteral("a/x"), path("link")));
        QVERIFY(QFile::link(path("a"), path("folderlink")));
        // POSIX link() makes the hard link from native names; Qt's QFile::link makes only symbolic
        // ones.
        QCOMPARE(::link(QFile::encodeName(path("a/x")).constData(),
                        QFile::encodeName(path("hard")).constData()),
                 0);
    }
    // QtTest calls this after every test function, also after a failed check, so no test leaves
    // its folder behind.
    void cleanup() { m_dir.reset(); }

    void readsFromTheFirstByte_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("latin") << "plain.bin";
        // This name has a folder part that does not exist yet; mkpath below creates it.
        QTest::newRow("cyrillic") << "Документы/отчёт за год.txt";
        // The leading and trailing spaces are part of the name and must survive the round trip.
        QTest::newRow("spaces and quotes") << " a 'b' \"c\" ";
    }
    void readsFromTheFirstByte()
    {
        QFETCH(QString, name);
        // For names without a folder part the parent is the work folder itself, and mkpath accepts
        // a folder that already exists.
        QDir().mkpath(QFileInfo(path(name)).path());
        writeFile(path(name), Content);
        // The native name is the UTF-8 text itself.
        QCOMPARE(ByteFile::nativeName(name), name.toUtf8());
        // Each row is opened once by its relative text and once by its absolute path.
        for (const QString& text : {name, path(name)}) {
            ByteFile file = ByteFile::openForReading(text);
            QVERIFY(file.isOpen());
            QCOMPARE(readToEnd(file), Content);
            file.close();
        }
    }

    // The file has no write permission for anyone; opening it for reading must still succeed.
    void readOnlySourceIsRead()
    {
        const QString name = path("readonly");
        writeFile(name, Content);
        QVERIFY(
            QFile::setPermissions(name, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        ByteFile file = ByteFile::openForReading(name);
        QCOMPARE(readToEnd(file), Content);
    }

    void existingDestinationIsReplaced_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("latin") << "out.bin";
        QTest::newRow("cyrillic") << "вывод.bin";
    }
    void existingDestinationIsReplaced()
    {
        QFETCH(QString, name);
        // 1000 old bytes against 3 new ones: any old byte left after creation would show in the
        // comparison.
        writeFile(path(name), QByteArray(1000, 'z'));
        ByteFile file = ByteFile::createForWriting(name);
        file.write("new", 3);
        // A zero-length write must be accepted and add nothing.
        file.write("", 0);
        file.close();
        QCOMPARE(readFile(path(name)), QByteArray("new"));
    }

    void newDestinationIsCreated()
    {
        // The second argument names a source to be read. It is a different file here, so creating
        // the destination goes ahead.
        ByteFile file = ByteFile::createForWriting(QStringLiteral("новый"), QStringLiteral("a/x"));
        file.write(Content.constData(), Content.size());
        file.close();
        QCOMPARE(readFile(path("новый")), Content);
    }

    // A new file gets the permissions the user's umask leaves, like any program's.
    void newDestinationFollowsTheUmask_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("permissions");
        // The expected modes are 0666 less the mask: 0666 & ~022 = 0644, 0666 & ~002 = 0664, 0666
        // & ~077 = 0600.
        QTest::newRow("022") << 022 << 0644;
        QTest::newRow("002") << 002 << 0664;
        QTest::newRow("077") << 077 << 0600;
    }
    // The umask is changed only around the creation and restored straight away, so the rest of the
    // process keeps its own mask.
    void newDestinationFollowsTheUmask()
    {
        QFETCH(int, mask);
        QFETCH(int, permissions);
        const mode_t previous = ::umask(mode_t(mask));
        ByteFile file = ByteFile::createForWriting(QStringLiteral("new"));
        ::umask(previous);
        file.close();
        struct stat st = {};
        QCOMPARE(::stat("new", &st), 0);
        // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
        // file type bits.
        QCOMPARE(int(st.st_mode & 07777), permissions);
    }

    void destinationThatIsBeingReadIsLeftAlone_data() { aliasRows(); }
    void destinationThatIsBeingReadIsLeftAlone()
    {
        QFETCH(QString, name);
        QFETCH(QString, alias);
        ByteFile reader = ByteFile::openForReading(resolve(name));
        // Counted after the reader opens, so only what the refused creation might leave behind
        // would change the count.
        const int fds = openDescriptors();
        QVERIFY_THROWS_EXCEPTION(FileError, ByteFile::createForWriting(resolve(alias)));
        QCOMPARE(openDescriptors(), fds);
        // The reader still gets every byte, and the file on disk still holds Content, so the
        // refused create did not empty it.
        QCOMPARE(readToEnd(reader), Content);
        reader.close();
        QCOMPARE(readFile(path("a/x")), Content);
    }

    void sourceThatIsBeingWrittenIsNotRead_data() { aliasRows(); }
    // While one writer holds a/x, neither a reader nor a second writer may open it by any alias.
    void sourceThatIsBeingWrittenIsNotRead()
    {
        QFETCH(QString, name);
        QFETCH(QString, alias);
        ByteFile writer = ByteFile::createForWriting(resolve(name));
        writer.write("partial", 7);
        const int fds = openDescriptors();
        QVERIFY_THROWS_EXCEPTION(FileError, ByteFile::openForReading(resolve(alias)));
        // Nor may a second writer empty what the first has written.
        QVERIFY_THROWS_EXCEPTION(FileError, ByteFile::createForWriting(resolve(alias)));
        QCOMPARE(openDescriptors(), fds);
        writer.write(" rest", 5);
        writer.close();
        // "partial" plus " rest" arrive as one text, which shows nothing emptied the file between
        // the two writes.
        QCOMPARE(readFile(path("a/x")), QByteArray("partial rest"));
    }

    void destinationThatIsTheSourceToBeReadIsLeftAlone_data() { aliasRows(); }
    // The source and the destination are one file. Both argument orders must be refused before
    // anything is opened, and a/x must keep Content.
    void destinationThatIsTheSourceToBeReadIsLeftAlone()
    {
        QFETCH(QString, name);
        QFETCH(QString, alias);
        const int fds = openDescriptors();
        QVERIFY_THROWS_EXCEPTION(FileError,
                                 ByteFile::createForWriting(resolve(alias), resolve(name)));
        QVERIFY_THROWS_EXCEPTION(FileError,
                                 ByteFile::createForWriting(resolve(name), resolve(alias)));
        QCOMPARE(openDescriptors(), fds);
        QCOMPARE(readFile(path("a/x")), Content);
    }

    void distinctSourceDoesNotStopTheDestination_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("another file") << "a/y";
        QTest::newRow("missing file") << "a/missing";
        // a/y is a regular file, so the system cannot look up a/y/z ("Not a directory"); that
        // still does not stop the destination.
        QTest::newRow("through a file that is no folder") << "a/y/z";
    }
    void distinctSourceDoesNotStopTheDestination()
    {
        QFETCH(QString, source);
        writeFile(path("a/y"), "y");
        ByteFile file = ByteFile::createForWriting(QStringLiteral("a/x"), source);
        file.close();
        // Nothing was written, so the created destination is empty.
        QCOMPARE(readFile(path("a/x")), QByteArray());
    }

    // A source the system cannot look at might be the destination: nothing is created or
    // emptied, and the failure names the source.
    void sourceThatCannotBeLookedAtStopsTheDestination_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("source");
        // A 300-byte name is longer than the 255 bytes a single path part may have.
        QTest::newRow("existing destination, source named too long")
            << "a/x" << QString(300, QLatin1Char('s'));
        // "loop" is a symbolic link to itself, so "loop/x" can never be resolved.
        QTest::newRow("new destination, a loop of links on the way to the source") << "a/new"
                                                                                   << "loop/x";
    }
    void sourceThatCannotBeLookedAtStopsTheDestination()
    {
        QFETCH(QString, destination);
        QFETCH(QString, source);
        QVERIFY(QFile::link(QStringLiteral("loop"), path("loop")));
        const int fds = openDescriptors();
        try {
            ByteFile::createForWriting(destination, source);
            // Reached only if the creation did not throw.
            QFAIL("the destination was opened");
        } catch (const FileError& e) {
            // The error names the source and the opening for reading, not the destination.
            QCOMPARE(e.name(), source);
            QCOMPARE(e.operation(), FileOperation::OpenForReading);
        }
        QCOMPARE(openDescriptors(), fds);
        QCOMPARE(readFile(path("a/x")), Content);
        // The new destination must not exist at all, not even as an empty file.
        QVERIFY(!QFileInfo::exists(path("a/new")));
    }

    void readersShareAFile()
    {
        ByteFile first = ByteFile::openForReading(QStringLiteral("a/x"));
        ByteFile second = ByteFile::openForReading(path("hard"));
        // Two names of one file, the relative a/x and the absolute hard link, give the same id(),
        // and both readers may be open at once.
        QCOMPARE(first.id(), second.id());
        QCOMPARE(readToEnd(first), Content);
        // Each reader keeps its own position, so both get the whole content.
        QCOMPARE(readToEnd(second), Content);
    }

    void closingReleasesTheFile_data()
    {
        QTest::addColumn<int>("how");
        // Row 1, the destructor case, takes none of the branches below; both files are closed when
        // the scope ends.
        QTest::newRow("close") << 0;
        QTest::newRow("destructor") << 1;
        // A moved-from file is closed and the moved-to one still holds the file, so emptying it
        // through the hard link is refused.
        QTest::newRow("moved, then destroyed") << 2;
        // Three files are opened in this row and the assignment releases the target's own one,
        // leaving reader's former descriptor and other: fds + 2.
        QTest::newRow("moved over") << 3;
    }
    void closingReleasesTheFile()
    {
        QFETCH(int, how);
        const int fds = openDescriptors();
        {
            ByteFile reader = ByteFile::openForReading(QStringLiteral("a/x"));
            ByteFile other = ByteFile::openForReading(QStringLiteral("link"));
            if (how == 0) {
                reader.close();
                reader.close(); // a second close is harmless
                other.close();
                QVERIFY(!reader.isOpen());
                QCOMPARE(openDescriptors(), fds);
            } else if (how == 2) {
                ByteFile moved(std::move(reader));
                QVERIFY(!reader.isOpen());
                QVERIFY(moved.isOpen());
                QVERIFY_THROWS_EXCEPTION(FileError, ByteFile::createForWriting(path("hard")));
            } else if (how == 3) {
                ByteFile target = ByteFile::openForReading(path("a/x"));
                target = std::move(reader);
                QVERIFY(target.isOpen());
                QCOMPARE(openDescriptors(), fds + 2);
                QVERIFY_THROWS_EXCEPTION(FileError, ByteFile::createForWriting(path("hard")));
            }
        }
        // Every way of ending the scope releases both descriptors.
        QCOMPARE(openDescriptors(), fds);
        // Emptying a/x now succeeds only if no hold on it remains from the scope.
        ByteFile writer = ByteFile::createForWriting(QStringLiteral("a/x"));
        writer.close();
        QCOMPARE(readFile(path("a/x")), QByteArray());
    }

    void openingFails_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("forWriting");
        QTest::addColumn<QString>("reason");
        const QString longName(256, QChar(0x0436)); // 256 letters, 512 bytes
        // 256 single-byte letters: one byte over the 255-byte limit for a name.
        const QString longLatin(256, QLatin1Char('n'));
        // Every failure row is added twice, once for reading and once for writing, with the mode
        // as a prefix of the row name.
        for (const bool writing : {false, true}) {
            const char* mode = writing ? "write: " : "read: ";
            auto row = [&](const char* what) -> QTestData& {
                return QTest::addRow("%s%s", mode, what);
            };
            row("missing folder") << "nofolder/x" << writing << "No such file";
            row("through a regular file") << "a/x/inside" << writing << "Not a directory";
            row("folder") << "a" << writing << "Is a directory";
            row("folder by link") << "folderlink" << writing << "Is a directory";
            row("name over 255 bytes") << longName << writing << "too long";
            row("latin name over 255 bytes") << "a/" + longLatin << writing << "too long";
            row("empty text") << "" << writing << "No such file";
            // fromUtf8 with a length of 8 keeps the NUL and "tail". The text must be refused
            // rather than opened as "a/x" cut at the NUL, which the check of a/x further down also
            // covers.
            row("text with a NUL") << QString::fromUtf8("a/x\0tail", 8) << writing << "Invalid";
        }
        // Only for reading: a missing file is a failure there, while a writer would create it.
        QTest::newRow("read: missing file") << "a/missing" << false << "No such file";
        // "gone" is a dangling link to "nowhere", so gone/x has no folder to be created in.
        QTest::newRow("write: dangling link's folder") << "gone/x" << true << "No such file";
    }
    void openingFails()
    {
        QFETCH(QString, name);
        QFETCH(bool, forWriting);
        QFETCH(QString, reason);
        QVERIFY(QFile::link(path("nowhere"), path("gone")));
        // A snapshot of folder a, so that a file created under a shortened name would show up.
        const QStringList before =
            QDir(path("a")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const int fds = openDescriptors();
        try {
            if (forWriting)
                ByteFile::createForWriting(name);
            else
                ByteFile::openForReading(name);
            QFAIL("opened");
        } catch (const FileError& e) {
            const QString message = QString::fromUtf8(e.what());
            // The expected reason is looked for anywhere in what(), ignoring case.
            QVERIFY2(message.contains(reason, Qt::CaseInsensitive), qPrintable(message));
        }
        QCOMPARE(openDescriptors(), fds);
        // Nothing was created under a shortened or other name, and the file is untouched.
        QCOMPARE(QDir(path("a")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QCOMPARE(readFile(path("a/x")), Content);
        // Following the dangling link must not have created its target.
        QVERIFY(!QFileInfo::exists(path("nowhere")));
    }

    void fullDeviceFailsOnWrite()
    {
        const int fds = openDescriptors();
        {
            // /dev/full opens normally, but every write to it fails with "No space left on
            // device".
            ByteFile file = ByteFile::createForWriting(QStringLiteral("/dev/full"));
            QVERIFY_THROWS_EXCEPTION(FileError, file.write("x", 1));
        }
        // The file whose write failed still gives its descriptor back when it is destroyed.
        QCOMPARE(openDescriptors(), fds);
    }

    void readExactlyFailsAtAnEarlyEnd()
    {
        ByteFile file = ByteFile::openForReading(QStringLiteral("a/x"));
        QByteArray head(5, '\0');
        file.readExactly(head.data(), head.size());
        QCOMPARE(head, Content.left(5));
        QByteArray rest(Content.size(), '\0');
        // Only Content.size() - 5 bytes remain, fewer than asked for, so readExactly must throw
        // instead of returning a short count.
        QVERIFY_THROWS_EXCEPTION(FileError, file.readExactly(rest.data(), rest.size()));
    }

    // Another program cuts a regular file while it is read: the read that finds the end before
    // the size the file had when it was opened fails. One that grew is read to its new end. A
    // kernel file whose size is no length (sysfs says 4096) reads as it is.
    void endBeforeTheSizeAtOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("resizeTo");
        QTest::addColumn<bool>("atOffset");
        QTest::addColumn<bool>("fails");
        QTest::newRow("cut, read in turn") << "a/x" << qint64(10) << false << true;
        QTest::newRow("cut, read at an offset") << "a/x" << qint64(10) << true << true;
        QTest::newRow("cut to nothing") << "a/x" << qint64(0) << false << true;
        QTest::newRow("grown") << "a/x" << qint64(100) << false << false;
        QTest::newRow("grown, read at an offset") << "a/x" << qint64(100) << true << false;
        QTest::newRow("sysfs") << "/sys/devices/system/cpu/online" << qint64(-1) << false << false;
    }
    void endBeforeTheSizeAtOpen()
    {
        QFETCH(QString, name);
        QFETCH(qint64, resizeTo);
        QFETCH(bool, atOffset);
        QFETCH(bool, fails);
        // The sysfs row needs a Linux system with that file.
        if (!QFile::exists(name))
            QSKIP("no such file here");
        ByteFile file = ByteFile::openForReading(name);
        char block[5];
        QCOMPARE(file.read(block, sizeof block), qsizetype(sizeof block));
        // resizeTo is -1 only for the sysfs row, which is never resized.
        if (resizeTo >= 0)
            QVERIFY(QFile::resize(name, resizeTo));
        QByteArray rest;
        try {
            char more[256];
            // Starts after the 5 bytes already read, so readAt() and read() go on from the same
            // place.
            qint64 offset = sizeof block;
            while (const qsizetype n = atOffset ? file.readAt(offset, more, sizeof more)
                                                : file.read(more, sizeof more)) {
                rest.append(more, n);
                offset += n;
            }
            // Reached only if the loop ended at a zero-byte read without throwing.
            QVERIFY2(!fails, "the file read to its end");
        } catch (const FileError& e) {
            QVERIFY2(fails, e.what());
            QCOMPARE(e.operation(), FileOperation::Read);
            QCOMPARE(e.problem(), FileProblem::CutShort);
            QCOMPARE(e.name(), name);
            return;
        }
        // The cut rows have returned in the catch, and sysfs has -1, so only the grown rows
        // compare. resize() pads with NULs: 100 bytes, less the 5 read first, leave 95 to compare.
        if (resizeTo > 0)
            QCOMPARE(rest, (Content + QByteArray(resizeTo - Content.size(), '\0')).mid(5));
    }

    void closedFileRefusesReadAndWrite()
    {
        // A default-constructed file is closed; read() and write() on it throw, while close() is
        // allowed.
        ByteFile file;
        QVERIFY(!file.isOpen());
        char c = 0;
        QVERIFY_THROWS_EXCEPTION(FileError, file.read(&c, 1));
        QVERIFY_THROWS_EXCEPTION(FileError, file.write(&c, 1));
        file.close();
    }

    void namedPipeNeverStallsTheOpening()
    {
        const QByteArray fifo = QFile::encodeName(path("pipe"));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        const int fds = openDescriptors();
        {
            // A plain blocking open of a FIFO waits for the other end, so this line would hang if
            // the reader waited for a writer.
            ByteFile reader = ByteFile::openForReading(path("pipe"));
        }
        // No one reads it: the writer fails instead of waiting for ever.
        QVERIFY_THROWS_EXCEPTION(FileError, ByteFile::createForWriting(path("pipe")));
        QCOMPARE(openDescriptors(), fds);
    }

    // A stop that came before a wait without a pump (a key read from a pipe on the command
    // line) ends the wait: no signal will interrupt it any more.
    void abortBeforeAWaitWithoutAPumpEndsIt()
    {
        const QByteArray fifo = QFile::encodeName(path("pipe"));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        ByteFile reader = ByteFile::openForReading(path("pipe"));
        // A writer that stays and writes nothing.
        const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        QVERIFY(writer >= 0);
        EventPump::abortAllSteps();
        char c;
        // With a writer present the pipe does not read as ended, so only the earlier abort can end
        // this read.
        QVERIFY_THROWS_EXCEPTION(StepAborted, reader.read(&c, 1));
        // Clears the process-wide abort so that later tests are not stopped by it.
        EventPump::resetAbortForTesting();
        ::close(writer);
    }

    // A pipe is waited on with the pump running on its clock: a writer that comes late is
    // waited for (not read as the end), and an idle or missing one keeps the step waiting
    // until it is aborted. The same for a reader that takes nothing.
    void pipeIsWaitedOnWithThePump_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("aborted");
        QTest::newRow("source, writer comes late") << "late writer" << false;
        QTest::newRow("source, writer idle") << "idle writer" << true;
        QTest::newRow("source, no writer yet") << "no writer" << true;
        QTest::newRow("destination, reader comes late") << "late reader" << false;
        QTest::newRow("destination, reader idle") << "idle reader" << true;
    }
    void pipeIsWaitedOnWithThePump()
    {
        QFETCH(QString, peer);
        QFETCH(bool, aborted);
        const QByteArray fifo = QFile::encodeName(path("pipe"));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        const int fds = openDescriptors();
        // More than the pipe holds, so a writer must wait for its reader.
        const QByteArray big = randomBytes(1024 * 1024, 11);
        // The pump count at which the aborted rows end; rows that end normally pass 0 instead.
        constexpr int AbortAt = 5;
        // A late peer comes once the pipe has been waited on with three pumps.
        constexpr int PeerComesAt = 3;
        std::atomic<bool> peerComes = false;
        QByteArray received;
        {
            // The callback sets peerComes at the third pump, which lets a late peer thread go on.
            CountedPumps pumps(aborted ? AbortAt : 0, PeerComesAt, [&] { peerComes = true; });
            EventPump pump;
            if (peer.endsWith(QLatin1String("writer"))) {
                // Opened before any writer exists, relying on an open that does not wait for one.
                ByteFile reader = ByteFile::openForReading(path("pipe"));
                std::optional<PipePeer> other;
                if (peer == QLatin1String("late writer"))
                    other.emplace([&](const std::atomic<bool>& released) {
                        waitUntil(peerComes, released);
                        // Released before the peer was due: it leaves without ever opening the
                        // pipe.
                        if (!peerComes)
                            return;
                        // No test macros here: they belong to the test's own thread. The
                        // reader compares what arrives.
                        const int fd = ::open(fifo.constData(), O_WRONLY);
                        [[maybe_unused]] const ssize_t written =
                            ::write(fd, Content.constData(), size_t(Content.size()));
                        ::close(fd);
                    });
                // This writer holds the pipe open and writes nothing, so the reader never sees an
                // end and can only be aborted. In the "no writer" row no thread is started at all.
                if (peer == QLatin1String("idle writer"))
                    other.emplace([&](const std::atomic<bool>& released) {
                        const int fd = ::open(fifo.constData(), O_WRONLY);
                        waitUntil(released);
                        ::close(fd);
                    });
                if (aborted) {
                    char c;
                    QVERIFY_THROWS_EXCEPTION(StepAborted, reader.read(&c, 1, &pump));
                } else {
                    QCOMPARE(readAll(reader, pump), Content);
                }
            } else {
                // O_NONBLOCK lets this reader open before any writer. Because it exists, the
                // writer below finds a reader, unlike in namedPipeNeverStallsTheOpening().
                const int readerFd = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
                QVERIFY(readerFd >= 0);
                {
                    ByteFile writer = ByteFile::createForWriting(path("pipe"));
                    std::optional<PipePeer> other;
                    if (peer == QLatin1String("late reader"))
                        other.emplace([&](const std::atomic<bool>& released) {
                            waitUntil(peerComes, released);
                            if (!peerComes)
                                return;
                            char block[65536];
                            for (;;) {
                                pollfd entry{readerFd, POLLIN, 0};
                                ::poll(&entry, 1, -1);
                                const ssize_t n = ::read(readerFd, block, sizeof block);
                                // 0 means the writer has closed. A negative result, such as EAGAIN
                                // on this non-blocking descriptor, loops back to poll().
                                if (n == 0)
                                    break;
                                if (n > 0)
                                    received.append(block, n);
                            }
                        });
                    // In the "idle reader" row nothing drains the pipe, so the 1 MiB write fills
                    // it and can only be aborted.
                    if (aborted) {
                        QVERIFY_THROWS_EXCEPTION(StepAborted,
                                                 writer.write(big.constData(), big.size(), &pump));
                    } else {
                        writer.write(big.constData(), big.size(), &pump);
                        writer.close(); // the reader sees the end
                    }
                }
                ::close(readerFd);
            }
            // The aborted rows stop at exactly the fifth pump; the others must have pumped at
            // least up to the peer's arrival.
            if (aborted)
                QCOMPARE(CountedPumps::count, AbortAt);
            else
                QVERIFY2(CountedPumps::count >= 3, "the pump did not run while the pipe waited");
        }
        // Checked after the peer thread has been joined, so received is no longer being written.
        if (peer == QLatin1String("late reader"))
            QVERIFY(received == big);
        QCOMPARE(openDescriptors(), fds);
    }

    // A closed pipe or the file-size limit fails the write; no signal ends the program.
    void writeSignalsBecomeErrors_data()
    {
        QTest::addColumn<bool>("sizeLimit");
        QTest::newRow("pipe whose reader has gone") << false;
        QTest::newRow("past the file-size limit") << true;
    }
    void writeSignalsBecomeErrors()
    {
        QFETCH(bool, sizeLimit);
        const QByteArray fifo = QFile::encodeName(path("pipe"));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        // 300,000 bytes is well past the 100,000-byte limit set below.
        const QByteArray big = randomBytes(300'000, 12);
        const int fds = openDescriptors();
        rlimit oldLimit{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
        try {
            ByteFile writer;
            if (sizeLimit) {
                // The file is created before the limit is lowered, so only the write meets it.
                writer = ByteFile::createForWriting(QStringLiteral("limited"));
                rlimit small = oldLimit;
                // Only the soft limit is lowered; the hard one stays, so the old limit can be set
                // again.
                small.rlim_cur = 100'000;
                QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
            } else {
                // Opening a reader lets the pipe be opened for writing; closing it at once leaves
                // a pipe with no reader.
                const int readerFd = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
                writer = ByteFile::createForWriting(path("pipe"));
                ::close(readerFd);
            }
            writer.write(big.constData(), big.size());
            QFAIL("written");
        } catch (const FileError& e) {
            const QString message = QString::fromUtf8(e.what());
            // By default the system sends SIGXFSZ past the limit and SIGPIPE on a pipe without a
            // reader, and either ends the program. Here the write must throw instead, with the
            // system's "File too large" or "Broken pipe" text.
            QVERIFY2(message.contains(sizeLimit ? "too large" : "Broken pipe"),
                     qPrintable(message));
        }
        // The old limit is set again once the write has thrown.
        setrlimit(RLIMIT_FSIZE, &oldLimit);
        QCOMPARE(openDescriptors(), fds);
        // Bytes up to the limit were written before the write failed, so the file ends at exactly
        // 100,000.
        if (sizeLimit)
            QCOMPARE(QFileInfo(path("limited")).size(), qint64(100'000));
    }

    void largeWritesArriveWhole()
    {
        // 3 MiB and 17 bytes, so the last piece is smaller than any power-of-two block.
        QByteArray big(3 * 1024 * 1024 + 17, '\0');
        // The pattern i * 7 + i / 251 gives different bytes at different offsets, so a block that
        // was misplaced, repeated or dropped fails the comparison.
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = char(i * 7 + i / 251);
        {
            ByteFile file = ByteFile::createForWriting(QStringLiteral("big"));
            file.write(big.constData(), big.size());
            file.close();
        }
        ByteFile file = ByteFile::openForReading(QStringLiteral("big"));
        QByteArray back(big.size(), '\0');
        file.readExactly(back.data(), back.size());
        QVERIFY(back == big);
        char c;
        // After exactly the written size has been read, the next read returns 0.
        QCOMPARE(file.read(&c, 1), qsizetype(0));
    }
};

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestByteFile)
#include "test_byte_file.moc"
