// Real faults through the real windows: a failing device, impossible names, folders, files that
// shrink, grow or vanish while a step works with them. Every case must end in the window's status,
// with every file the step opened closed and every file it did not mean to write unchanged.

#include "app/main_menu_window.h"
#include "app/window_registry.h"
#include "archive/decrypt_archive_window.h"
#include "archive/encrypt_archive_window.h"
#include "cipher/digit_key.h"
#include "file_steps.h"
#include "filecrypt/decrypt_file_window.h"
#include "filecrypt/encrypt_file_window.h"
#include "io/event_pump.h"
#include "io/internal_error.h"
#include "io/process_setup.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <future>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vexlock;
using namespace TestSupport;

namespace {

const QString Error = QStringLiteral("Ошибка");

// Sets one file's size with truncate(1), a program that takes no locks, when the running step
// pumps for the second time, that is, with a pump before every block, once the step has read at
// least one block of it and has more to read. "+N" grows it by N zero bytes.
struct ResizeOnSecondPump
{
    static inline QString path;
    static inline QString size;
    static inline int pumps = 0;
    static inline bool done = false;

    static void pump()
    {
        if (++pumps == 2 && !path.isEmpty())
            done = QProcess::execute(QStringLiteral("truncate"), {"-s", size, path}) == 0;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    ResizeOnSecondPump(const QString& file, const QString& newSize)
    {
        path = file;
        size = newSize;
        pumps = 0;
        done = false;
        EventPump::setProcessEventsForTesting(&pump);
    }
    ~ResizeOnSecondPump()
    {
        EventPump::setProcessEventsForTesting(nullptr);
        path.clear();
    }
};

// The reader of a named pipe that, like "head -c 10", takes a few bytes at the step's first
// pump and goes away.
struct ReaderLeavesAtFirstPump
{
    static inline int fd = -1;

    static void pump()
    {
        if (fd >= 0) {
            char few[10];
            [[maybe_unused]] const ssize_t n = ::read(fd, few, sizeof few);
            ::close(fd);
            fd = -1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    explicit ReaderLeavesAtFirstPump(const QString& fifo)
    {
        fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        EventPump::setProcessEventsForTesting(&pump);
    }
    ~ReaderLeavesAtFirstPump()
    {
        EventPump::setProcessEventsForTesting(nullptr);
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// A file-size limit for the process while it lives.
struct FileSizeLimit
{
    rlimit old{};
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
};

} // namespace

class TestFaultTable : public WindowTest
{
    Q_OBJECT

private:
    // Brings the step's window to the point just before the step: plain.bin is the file to
    // encrypt or add, cipher.bin an encrypted file, archive an archive of two members, and
    // for a further member an archive "open.vxa" holding one member and held open.
    static void prepare(Step step, const WorkDir& dir)
    {
        writeFile(dir.path("plain.bin"), mixedBytes(300'000, 1));
        writeFile(dir.path("cipher.bin"), mixedBytes(300'000, 2));
        writeFile(dir.path("archive"),
                  archiveOf({mixedBytes(300'000, 3), mixedBytes(5000, 4)}, StepKey));
        writeFile(dir.path("file.txt"), "not a folder");
        writeFile(dir.path("out.bin"), "kept unless the step means to write here");
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        switch (step) {
        case Step::EncryptFile:
            openUnlocked(Form7);
            break;
        case Step::DecryptFile:
            openUnlocked(Form8);
            break;
        case Step::FirstMember:
            openUnlocked(Form10);
            break;
        case Step::FurtherMember:
            openUnlocked(Form10);
            firstMember(dir.path("plain.bin"), dir.path("open.vxa"));
            QCOMPARE(status(step), QStringLiteral("Успешно"));
            break;
        case Step::Scan:
            openUnlocked(Form11);
            break;
        case Step::Extraction:
            openUnlocked(Form11);
            scan(dir.path("archive"));
            QCOMPARE(status(step), QStringLiteral("Ожидание ответа"));
            break;
        }
    }

    // Runs the step with the case's path text as its destination or as its source; the other
    // file is an ordinary one of the work folder.
    static void run(Step step, const QString& path, bool asDestination, const WorkDir& dir)
    {
        switch (step) {
        case Step::EncryptFile:
            return asDestination ? encryptFile(dir.path("plain.bin"), path)
                                 : encryptFile(path, dir.path("out.bin"));
        case Step::DecryptFile:
            return asDestination ? decryptFile(dir.path("cipher.bin"), path)
                                 : decryptFile(path, dir.path("out.bin"));
        case Step::FirstMember:
            return asDestination ? firstMember(dir.path("plain.bin"), path)
                                 : firstMember(path, dir.path("out.bin"));
        case Step::FurtherMember:
            return furtherMember(path);
        case Step::Scan:
            return scan(path);
        case Step::Extraction:
            return extract(path);
        }
    }

    // The files a case must leave exactly as they were.
    static QMap<QString, QByteArray> snapshot(Step step, bool archiveCreated, const WorkDir& dir)
    {
        QStringList names = {"plain.bin", "cipher.bin", "archive", "file.txt"};
        // A fault reaches out.bin only where the archive is created before its first source is
        // opened.
        if (!archiveCreated)
            names << "out.bin";
        if (step == Step::FurtherMember)
            names << "open.vxa";
        QMap<QString, QByteArray> files;
        for (const QString& name : names)
            files[name] = readFile(dir.path(name));
        return files;
    }

    static void addFaultColumns()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("destinationFault");
        // The first member's archive (out.bin) is created, empty, before the source fails.
        QTest::addColumn<bool>("archiveCreated");
    }

private slots:
    // As the program does at start-up.
    void initTestCase() { prepareProcess(); }

    // Path texts are relative to the work folder unless absolute.
    void fileFaults_data()
    {
        addFaultColumns();
        const QString longName = QString(128, QChar(u'ж')) + ".bin"; // 260 bytes
        const struct
        {
            const char* name;
            Step step;
        } writers[] = {
            {"encrypt file", Step::EncryptFile},
            {"decrypt file", Step::DecryptFile},
            {"first member", Step::FirstMember},
            {"extraction", Step::Extraction},
        };
        for (const auto& s : writers) {
            auto row = [&](const char* fault, const QString& path) {
                QTest::addRow("%s, destination %s", s.name, fault)
                    << s.step << path << true << false;
            };
            row("on a full device", "/dev/full");
            row("in a missing folder", "nowhere/out.bin");
            row("through a regular file", "file.txt/out.bin");
            row("named over 255 bytes", longName);
            row("is a folder", "folder");
        }
        const struct
        {
            const char* name;
            Step step;
        } readers[] = {
            {"encrypt file", Step::EncryptFile},
            {"decrypt file", Step::DecryptFile},
            {"first member", Step::FirstMember},
            {"further member", Step::FurtherMember},
            {"scan", Step::Scan},
        };
        for (const auto& s : readers) {
            // A name the system cannot look at might be the archive's: the step fails before
            // it creates the archive.
            auto row = [&](const char* fault, const QString& path, bool canBeLookedAt) {
                QTest::addRow("%s, source %s", s.name, fault)
                    << s.step << path << false << (s.step == Step::FirstMember && canBeLookedAt);
            };
            row("missing", "missing.bin", true);
            row("is a folder", "folder", true);
            row("through a regular file", "file.txt/x", true);
            row("named over 255 bytes", QString(256, QChar(u'a')), false);
        }
        QTest::newRow("further member, source is the open archive")
            << Step::FurtherMember << "open.vxa" << false << false;
    }
    void fileFaults()
    {
        QFETCH(Step, step);
        QFETCH(QString, path);
        QFETCH(bool, destinationFault);
        QFETCH(bool, archiveCreated);
        WorkDir dir;
        prepare(step, dir);
        if (QTest::currentTestFailed())
            return;
        const QString pathText = QFileInfo(path).isAbsolute() ? path : dir.path(path);
        const bool existed = QFileInfo::exists(pathText);
        const QMap<QString, QByteArray> before = snapshot(step, archiveCreated, dir);
        const bool archiveHeld = step == Step::FurtherMember;
        QCOMPARE(testFilesHeld(dir.path()).size(), archiveHeld ? 1 : 0);
        const int descriptors = openDescriptors();

        run(step, pathText, destinationFault, dir);

        QCOMPARE(status(step), Error);
        // A failed further member also closes the archive: nothing can be added to it any more.
        QCOMPARE(testFilesHeld(dir.path()), QStringList());
        QCOMPARE(openDescriptors(), descriptors - (archiveHeld ? 1 : 0));
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY2(readFile(dir.path(it.key())) == it.value(), qPrintable(it.key()));
        QCOMPARE(QFileInfo::exists(pathText), existed);
        if (archiveCreated)
            QCOMPARE(readFile(dir.path("out.bin")), QByteArray());
    }

    // Another program changes the source's size while a step reads it. One that cut it
    // (truncate, a shell's "> file") leaves no whole file to read: the step fails, and no key or
    // finished archive is shown. One that made it longer is read to the end it shows.
    void sourceResizedWhileRead_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<QString>("size");
        QTest::addColumn<qint64>("sizeAfter");
        for (const auto& [name, step] : {std::pair{"encrypt file", Step::EncryptFile},
                                         std::pair{"decrypt file", Step::DecryptFile},
                                         std::pair{"first member", Step::FirstMember}}) {
            QTest::addRow("%s, cut short", name) << step << "1000" << qint64(1000);
            QTest::addRow("%s, grown", name) << step << "+1000" << qint64(4 * BlockSize + 1000);
        }
    }
    void sourceResizedWhileRead()
    {
        QFETCH(Step, step);
        QFETCH(QString, size);
        QFETCH(qint64, sizeAfter);
        WorkDir dir;
        // Blocks left to read after the second pump.
        const QByteArray original = mixedBytes(4 * BlockSize, 5);
        writeFile(dir.path("big.bin"), original);
        switch (step) {
        case Step::EncryptFile:
            openUnlocked(Form7);
            break;
        case Step::DecryptFile:
            openUnlocked(Form8);
            break;
        default:
            openUnlocked(Form10);
            break;
        }
        const int descriptors = openDescriptors();
        {
            PumpBeforeEveryBlock everyBlock;
            ResizeOnSecondPump resize(dir.path("big.bin"), size);
            switch (step) {
            case Step::EncryptFile:
                encryptFile(dir.path("big.bin"), dir.path("out.bin"));
                break;
            case Step::DecryptFile:
                decryptFile(dir.path("big.bin"), dir.path("out.bin"));
                break;
            default:
                firstMember(dir.path("big.bin"), dir.path("out.bin"));
                if (shown(Form10, "BitBtn4"))
                    button(Form10, "BitBtn4")->click(); // finish: the archive is closed
                break;
            }
            QVERIFY2(ResizeOnSecondPump::done, "the step never pumped a second time");
        }

        QCOMPARE(testFilesHeld(dir.path()), QStringList());
        QCOMPARE(openDescriptors(), descriptors);
        QCOMPARE(QFileInfo(dir.path("big.bin")).size(), sizeAfter);
        if (sizeAfter < original.size()) {
            QCOMPARE(status(step), Error);
            if (step == Step::EncryptFile)
                QVERIFY(!shown(Form7, "Edit5"));
            if (step == Step::FirstMember) {
                QVERIFY(!shown(Form10, "BitBtn4"));
                QVERIFY(!shown(Form10, "BitBtn1"));
            }
            return;
        }
        const QByteArray expected = original + QByteArray(1000, '\0');
        QByteArray output = readFile(dir.path("out.bin"));
        QByteArray key;
        switch (step) {
        case Step::EncryptFile:
            QCOMPARE(status(step), QStringLiteral("Успешно"));
            key = edit(Form7, "Edit5")->text().toLatin1();
            break;
        case Step::DecryptFile:
            QCOMPARE(status(step), QStringLiteral("Успешно"));
            key = StepKey;
            break;
        default:
            key = edit(Form10, "Edit2")->text().toLatin1();
            QVERIFY(output.endsWith("|end|"));
            output.chop(5);
            break;
        }
        const Direction back = step == Step::DecryptFile ? Direction::Encode : Direction::Decode;
        QVERIFY(transformed(output, key, back) == expected);
    }

    // A broken invariant inside a step: the window shows the plain failure, and the reason
    // goes to standard error, where the desktop's journal keeps it.
    void internalErrorIsRecorded_data()
    {
        QTest::addColumn<Step>("step");
        QTest::newRow("encrypt file") << Step::EncryptFile;
        QTest::newRow("scan") << Step::Scan;
    }
    void internalErrorIsRecorded()
    {
        QFETCH(Step, step);
        WorkDir dir;
        prepare(step, dir);
        EventPump::setProcessEventsForTesting(+[] { throw InternalError("a test's broken rule"); });
        QTest::ignoreMessage(QtCriticalMsg, "vexlock: internal error: a test's broken rule");
        run(step, dir.path(step == Step::Scan ? "archive" : "out.bin"), true, dir);
        EventPump::setProcessEventsForTesting(nullptr);
        QCOMPARE(status(step), Error);
    }

    // The archive changes after its scan: the extraction reads past its new end and fails,
    // closing the archive and the output; only "Назад" is left.
    void archiveCutShortAfterItsScan_data()
    {
        QTest::addColumn<int>("membersBefore");
        QTest::addColumn<qint64>("cutTo");
        QTest::newRow("inside the first member") << 0 << qint64(100'000);
        QTest::newRow("inside the separator after it") << 0 << qint64(300'002);
        QTest::newRow("inside the second member") << 1 << qint64(300'010);
    }
    void archiveCutShortAfterItsScan()
    {
        QFETCH(int, membersBefore);
        QFETCH(qint64, cutTo);
        WorkDir dir;
        prepare(Step::Extraction, dir);
        if (QTest::currentTestFailed())
            return;
        const int descriptors = openDescriptors();
        for (int m = 0; m < membersBefore; ++m) {
            extract(dir.path(QStringLiteral("member%1").arg(m + 1)));
            QCOMPARE(status(Step::Extraction), QStringLiteral("Ожидание ответа"));
        }
        QVERIFY(QFile::resize(dir.path("archive"), cutTo));

        extract(dir.path("out.bin"));

        QCOMPARE(status(Step::Extraction), Error);
        QVERIFY(!shown(Form11, "Button4"));
        QCOMPARE(testFilesHeld(dir.path()), QStringList());
        QCOMPARE(openDescriptors(), descriptors);
        QCOMPARE(QFileInfo(dir.path("archive")).size(), cutTo);
    }

    // A pipe whose reader goes away, or the file-size limit, fails the step with "Ошибка"
    // instead of ending the program with SIGPIPE or SIGXFSZ; every file is closed.
    void writeSignalsFailTheStep_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<bool>("pipe");
        QTest::newRow("encrypt file into a pipe whose reader leaves") << Step::EncryptFile << true;
        QTest::newRow("encrypt file past the file-size limit") << Step::EncryptFile << false;
        QTest::newRow("first member into a pipe whose reader leaves") << Step::FirstMember << true;
        QTest::newRow("extraction past the file-size limit") << Step::Extraction << false;
    }
    void writeSignalsFailTheStep()
    {
        QFETCH(Step, step);
        QFETCH(bool, pipe);
        WorkDir dir;
        prepare(step, dir);
        if (QTest::currentTestFailed())
            return;
        const QString destination = dir.path(pipe ? "pipe" : "limited.bin");
        if (pipe)
            QCOMPARE(::mkfifo(QFile::encodeName(destination).constData(), 0600), 0);
        const int descriptors = openDescriptors();
        {
            std::optional<ReaderLeavesAtFirstPump> reader;
            std::optional<FileSizeLimit> limit;
            if (pipe)
                reader.emplace(destination);
            else
                limit.emplace(100'000);
            run(step, destination, true, dir);
            QCOMPARE(status(step), Error);
        }
        QCOMPARE(testFilesHeld(dir.path()), QStringList());
        QCOMPARE(openDescriptors(), descriptors);
        if (!pipe)
            QCOMPARE(QFileInfo(destination).size(), qint64(100'000));
        QCOMPARE(readFile(dir.path("plain.bin")), mixedBytes(300'000, 1));
    }

    // A named pipe as the source: a writer that comes late is waited for while the windows stay
    // responsive, where the pipe used to read as empty; a pipe nobody writes keeps the step
    // waiting until the menu is closed, which ends it with its files closed.
    void pipeSourceIsWaitedFor_data()
    {
        QTest::addColumn<bool>("writerComes");
        QTest::newRow("writer comes late") << true;
        QTest::newRow("no writer, the menu is closed") << false;
    }
    void pipeSourceIsWaitedFor()
    {
        QFETCH(bool, writerComes);
        WorkDir dir;
        openUnlocked(Form7);
        const QByteArray fifo = QFile::encodeName(dir.path("pipe"));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        const QByteArray plain = mixedBytes(200'000, 6);
        const int descriptors = openDescriptors();

        bool pumpedWhileWaiting = false;
        std::promise<void> writerMayCome;
        std::thread writer;
        if (writerComes) {
            writer = std::thread([&fifo, &plain, comes = writerMayCome.get_future()] {
                comes.wait();
                // Without a reader (the step ended early) there is nobody to write to.
                const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
                if (fd < 0 || ::fcntl(fd, F_SETFL, 0) != 0)
                    return;
                for (qsizetype done = 0; done < plain.size();) {
                    const ssize_t n =
                        ::write(fd, plain.constData() + done, size_t(plain.size() - done));
                    if (n <= 0)
                        break;
                    done += n;
                }
                ::close(fd);
            });
        }
        // Runs at the step's first pump, while it waits for a writer that has not come yet.
        bool writerReleased = false;
        QMetaObject::invokeMethod(
            Form7,
            [&] {
                pumpedWhileWaiting = Form7->isStepRunning();
                if (writerComes) {
                    writerMayCome.set_value();
                    writerReleased = true;
                } else {
                    button(Form7, "Button2")->click();
                    button(Form1, "Button4")->click();
                }
            },
            Qt::QueuedConnection);
        encryptFile(dir.path("pipe"), dir.path("out.bin")); // returns when the step has ended
        // Had the step never pumped, the call must not outlive this test's variables.
        QCoreApplication::removePostedEvents(Form7, QEvent::MetaCall);
        if (writerComes && !writerReleased)
            writerMayCome.set_value();
        if (writer.joinable())
            writer.join();
        EventPump::resetAbortForTesting();

        QVERIFY(pumpedWhileWaiting);
        QCOMPARE(testFilesHeld(dir.path()), QStringList());
        QCOMPARE(openDescriptors(), descriptors);
        if (writerComes) {
            QCOMPARE(status(Step::EncryptFile), QStringLiteral("Успешно"));
            const QByteArray key = edit(Form7, "Edit5")->text().toLatin1();
            QVERIFY(readFile(dir.path("out.bin")) == transformed(plain, key, Direction::Encode));
        } else {
            QCOMPARE(status(Step::EncryptFile), Error);
            QCOMPARE(readFile(dir.path("out.bin")), QByteArray());
        }
    }

    // The scan reads its archive twice: a pipe or a device fails at once with "Ошибка".
    void archiveThatIsNoRegularFileFailsTheScan_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::newRow("endless device") << "/dev/zero";
        QTest::newRow("named pipe") << "pipe";
    }
    void archiveThatIsNoRegularFileFailsTheScan()
    {
        QFETCH(QString, archive);
        WorkDir dir;
        prepare(Step::Scan, dir);
        if (QTest::currentTestFailed())
            return;
        if (archive == QLatin1String("pipe")) {
            archive = dir.path("pipe");
            QCOMPARE(::mkfifo(QFile::encodeName(archive).constData(), 0600), 0);
        }
        const int descriptors = openDescriptors();
        scan(archive);
        QCOMPARE(status(Step::Scan), Error);
        QVERIFY(!shown(Form11, "Button3"));
        QCOMPARE(testFilesHeld(dir.path()), QStringList());
        QCOMPARE(openDescriptors(), descriptors);
    }

    // A record on a named pipe that no one writes keeps the gate's check waiting with the
    // windows responsive; closing the menu ends the wait, so the program can end.
    void recordOnAPipeWaitsUntilTheMenuCloses()
    {
        WorkDir dir;
        QVERIFY(QFile::remove(dir.path("md5")));
        QCOMPARE(::mkfifo(QFile::encodeName(dir.path("md5")).constData(), 0600), 0);
        Form7->showPlainly();
        const int descriptors = openDescriptors();
        bool pumpedWhileWaiting = false;
        // Runs at the check's first pump, while it waits on the pipe.
        QMetaObject::invokeMethod(
            Form1,
            [&pumpedWhileWaiting] {
                pumpedWhileWaiting = EventPump::anyRunning();
                Form1->close();
            },
            Qt::QueuedConnection);

        unlock(Form7); // returns once the wait has ended
        QCoreApplication::removePostedEvents(Form1, QEvent::MetaCall);
        EventPump::resetAbortForTesting();

        QVERIFY(pumpedWhileWaiting);
        QVERIFY(shown(Form7, "Button1"));
        QCOMPARE(edit(Form7, "Edit1")->text(), Error);
        QCOMPARE(testFilesHeld(dir.path()), QStringList());
        QCOMPARE(openDescriptors(), descriptors);
    }

    // The record cannot be read at "Ok": the three windows with a password-field target show
    // "Ошибка" there, the encrypt-archive window in its hidden status field.
    void recordUnreadable_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<bool>("vanishes");
        const char* names[] = {"encrypt file", "decrypt file", "encrypt archive",
                               "decrypt archive"};
        for (int w = 0; w < 4; ++w) {
            QTest::addRow("%s, record is a folder", names[w]) << w << false;
            QTest::addRow("%s, record vanishes between clicks", names[w]) << w << true;
        }
    }
    void recordUnreadable()
    {
        QFETCH(int, window);
        QFETCH(bool, vanishes);
        WorkDir dir;
        QWidget* const windows[] = {Form7, Form8, Form10, Form11};
        QWidget* w = windows[window];
        static_cast<TaskWindow*>(w)->showPlainly();
        if (vanishes) {
            unlock(w, QStringLiteral("wrong"));
            QVERIFY(shown(w, "Button1"));
            QCOMPARE(edit(w, "Edit1")->text(), QStringLiteral("wrong"));
            QVERIFY(QFile::remove(dir.path("md5")));
        } else {
            QVERIFY(QFile::remove(dir.path("md5")));
            QVERIFY(QDir(dir.path()).mkdir("md5"));
        }
        const int descriptors = openDescriptors();

        unlock(w);

        QVERIFY(shown(w, "Button1"));
        QVERIFY(!shown(w, "Edit6"));
        if (w == Form10) {
            QCOMPARE(edit(w, "Edit1")->text(), DefaultPassword);
            QCOMPARE(edit(w, "Edit6")->text(), Error);
            // The status field's tool tip holds its whole text.
            QCOMPARE(edit(w, "Edit6")->toolTip(), Error);
        } else {
            QCOMPARE(edit(w, "Edit1")->text(), Error);
            QCOMPARE(edit(w, "Edit6")->text(), QStringLiteral("Ожидание"));
        }
        // A password field has no tool tip: one would name the masked text.
        QCOMPARE(edit(w, "Edit1")->toolTip(), QString());
        QCOMPARE(openDescriptors(), descriptors);
        QCOMPARE(testFilesHeld(dir.path()), QStringList());
    }
};

QTEST_MAIN(TestFaultTable)
#include "test_fault_table.moc"
