// "Успешно" means the file is on the disk and whole. A power cut is played on a real ext4 file
// system in an image file, mounted: at "Успешно" the test deletes the step's sources, as a user
// who trusts it may, and copies the image as the disk holds it; the output is read from the copy
// with its journal replayed, as the next mount would. A sync that fails fails the step instead.

#include "archive/decrypt_archive_window.h"
#include "archive/encrypt_archive_window.h"
#include "file_steps.h"
#include "filecrypt/decrypt_file_window.h"
#include "filecrypt/encrypt_file_window.h"
#include "injected_run.h"
#include "io/process_setup.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Vexlock;
using namespace TestSupport;

namespace {

const QString Success = QStringLiteral("Успешно");
const QString Error = QStringLiteral("Ошибка");
// Several blocks of the byte loop, and a part of one.
constexpr qsizetype Size = 3 * 1024 * 1024 + 12345;
constexpr qint64 ImageSize = 64 * 1024 * 1024;

struct ToolRun
{
    int exitCode = -1; // -1: it could not start or crashed
    QByteArray output;
};

// The file-system tools live in /usr/sbin, which a user's search path may leave out.
ToolRun runTool(const QString& name, const QStringList& args)
{
    QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin"});
    ToolRun run;
    if (program.isEmpty()) {
        run.output = name.toUtf8() + " is not installed";
        return run;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    const bool ended = process.waitForFinished(120'000);
    run.output = process.readAll();
    if (ended && process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    return run;
}

} // namespace

class TestDurableSteps : public WindowTest
{
    Q_OBJECT

private:
    QTemporaryDir m_top;
    QString m_mounted; // the mount point, once the image is mounted
    QString m_refused; // why it is not
    int m_cases = 0;

    QString image() const { return m_top.filePath(QStringLiteral("disk.img")); }

    // A new folder on the ext4 file system for one case.
    QString caseFolder()
    {
        const QString name = QStringLiteral("case%1").arg(++m_cases);
        return QDir(m_mounted).mkdir(name) ? m_mounted + QLatin1Char('/') + name : QString();
    }

    // What the disk holds now, read as after a power cut: the image copied, its journal replayed,
    // each file (a path inside the file system) read from the copy; Unreadable where it is not.
    void afterPowerCut(const QStringList& files, QList<QByteArray>* onDisk)
    {
        const QString copy = m_top.filePath(QStringLiteral("copy.img"));
        QFile::remove(copy);
        QVERIFY(QFile::copy(image(), copy));
        const ToolRun replay = runTool("e2fsck", {"-E", "journal_only", "-y", copy});
        // 1: the journal was replayed.
        QVERIFY2(replay.exitCode == 0 || replay.exitCode == 1, replay.output.constData());
        for (const QString& file : files) {
            const QString dumped = m_top.filePath(QStringLiteral("dumped"));
            QFile::remove(dumped);
            const ToolRun dump = runTool("debugfs", {"-R", "dump " + file + " " + dumped, copy});
            QVERIFY2(dump.exitCode == 0, dump.output.constData());
            *onDisk << readFile(dumped);
        }
    }

    // Runs a writing step to its success in a new folder of the ext4 file system: its sources
    // (names in the folder), its outputs, and what they must hold.
    void runToSuccess(Step step, const QString& folder, QStringList* sources, QStringList* outputs,
                      QList<QByteArray>* expected)
    {
        const QByteArray first = mixedBytes(Size, 1);
        const QByteArray second = mixedBytes(Size / 3, 2);
        const auto at = [&folder](const char* name) { return folder + QLatin1Char('/') + name; };
        switch (step) {
        case Step::EncryptFile:
            writeFile(at("plain.bin"), first);
            openUnlocked(Form7);
            encryptFile(at("plain.bin"), at("encrypted.bin"));
            QCOMPARE(status(step), Success);
            *sources << "plain.bin";
            *outputs << "encrypted.bin";
            *expected << transformed(first, edit(Form7, "Edit5")->text().toLatin1(),
                                     Direction::Encode);
            break;
        case Step::DecryptFile:
            writeFile(at("encrypted.bin"), first);
            openUnlocked(Form8);
            decryptFile(at("encrypted.bin"), at("restored.bin"));
            QCOMPARE(status(step), Success);
            *sources << "encrypted.bin";
            *outputs << "restored.bin";
            *expected << transformed(first, StepKey, Direction::Decode);
            break;
        case Step::Extraction:
            writeFile(at("archive.vxa"), archiveOf({first, second}, StepKey));
            openUnlocked(Form11);
            scan(at("archive.vxa"));
            extract(at("member1.bin"));
            QCOMPARE(status(step), QStringLiteral("Ожидание ответа"));
            extract(at("member2.bin"));
            QCOMPARE(status(step), Success);
            *sources << "archive.vxa";
            *outputs << "member1.bin"
                     << "member2.bin";
            *expected << first << second;
            break;
        default: // the archive, finished
            writeFile(at("first.bin"), first);
            writeFile(at("second.bin"), second);
            openUnlocked(Form10);
            firstMember(at("first.bin"), at("archive.vxa"));
            furtherMember(at("second.bin"));
            QCOMPARE(status(step), Success);
            button(Form10, "BitBtn4")->click();
            QVERIFY(shown(Form10, "Button5"));
            QVERIFY(!shown(Form10, "Edit6"));
            *sources << "first.bin"
                     << "second.bin";
            *outputs << "archive.vxa";
            *expected << archiveOf({first, second}, edit(Form10, "Edit2")->text().toLatin1());
            break;
        }
    }

    static void addStepColumn()
    {
        QTest::addColumn<Step>("step");
        QTest::newRow("encrypt file") << Step::EncryptFile;
        QTest::newRow("decrypt file") << Step::DecryptFile;
        QTest::newRow("extract every member") << Step::Extraction;
        QTest::newRow("encrypt archive, finished") << Step::FirstMember;
    }

private slots:
    void initTestCase()
    {
        prepareProcess();
        if (isInjectedRun())
            return;
        QVERIFY(m_top.isValid());
        QFile disk(image());
        QVERIFY(disk.open(QIODevice::WriteOnly) && disk.resize(ImageSize));
        disk.close();
        // Tables and journal written now, so no background work writes while the image is copied.
        const ToolRun made = runTool(
            "mkfs.ext4", {"-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0", image()});
        QVERIFY2(made.exitCode == 0, made.output.constData());
        const QString mountPoint = m_top.filePath(QStringLiteral("mnt"));
        QVERIFY(QDir().mkdir(mountPoint));
        const ToolRun mounted = runTool("mount", {"-o", "loop", image(), mountPoint});
        if (mounted.exitCode == 0)
            m_mounted = mountPoint;
        else
            m_refused = "loop devices or mounting are refused here: " +
                        QString::fromLocal8Bit(mounted.output).trimmed();
    }
    void cleanupTestCase()
    {
        if (!m_mounted.isEmpty())
            QCOMPARE(runTool("umount", {m_mounted}).exitCode, 0);
    }

    // The power fails right after "Успешно" (or the key of a finished archive): every output is
    // whole on the disk, though its sources are gone.
    void powerCutAfterSuccess_data() { addStepColumn(); }
    void powerCutAfterSuccess()
    {
        QFETCH(Step, step);
        if (!m_refused.isEmpty())
            QSKIP(qPrintable(m_refused));
        WorkDir dir; // the password record
        const QString folder = caseFolder();
        QVERIFY(!folder.isEmpty());
        QStringList sources;
        QStringList outputs;
        QList<QByteArray> expected;
        runToSuccess(step, folder, &sources, &outputs, &expected);
        if (QTest::currentTestFailed())
            return;
        for (const QString& source : std::as_const(sources))
            QVERIFY(QFile::remove(folder + QLatin1Char('/') + source));

        QStringList inside;
        for (const QString& output : std::as_const(outputs))
            inside << QLatin1Char('/') + QFileInfo(folder).fileName() + QLatin1Char('/') + output;
        QList<QByteArray> onDisk;
        afterPowerCut(inside, &onDisk);
        if (QTest::currentTestFailed())
            return;
        for (qsizetype i = 0; i < outputs.size(); ++i)
            QVERIFY2(onDisk[i] == expected[i],
                     qPrintable(QStringLiteral("%1: %2 bytes of %3 on the disk")
                                    .arg(outputs[i])
                                    .arg(onDisk[i] == Unreadable ? -1 : onDisk[i].size())
                                    .arg(expected[i].size())));
    }

    // The output's sync fails, or that of the folder its new name is in: the step fails as a
    // failed write does, and says nothing of success.
    void failedSyncFailsTheStep_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<bool>("folderFails");
        const struct
        {
            const char* name;
            Step step;
        } steps[] = {{"encrypt file", Step::EncryptFile},
                     {"decrypt file", Step::DecryptFile},
                     {"extraction", Step::Extraction}};
        for (const auto& s : steps) {
            QTest::addRow("%s, the output's sync", s.name) << s.step << false;
            QTest::addRow("%s, its folder's sync", s.name) << s.step << true;
        }
    }
    void failedSyncFailsTheStep()
    {
        QFETCH(Step, step);
        QFETCH(bool, folderFails);
        const QByteArray plain = mixedBytes(Size, 3);
        if (!isInjectedRun()) {
            if (!injectionRefused().isEmpty())
                QSKIP(qPrintable(injectionRefused()));
            WorkDir dir;
            const QByteArray source =
                step == Step::Extraction ? archiveOf({plain, plain.left(100)}, StepKey) : plain;
            writeFile(dir.path("source"), source);
            const QString failing = folderFails ? dir.path() : dir.path("output");
            QVERIFY(runInjected(
                {"-P", failing, "-e", "trace=fsync", "-e", "inject=fsync:error=EIO"}, dir.path()));
            QVERIFY(readFile(dir.path("source")) == source);
            return;
        }
        const QString source = injectedRunFolder() + "/source";
        const QString output = injectedRunFolder() + "/output";
        switch (step) {
        case Step::EncryptFile:
            openUnlocked(Form7);
            encryptFile(source, output);
            // As a failed close: the key stays on the screen, and "Ok" never comes.
            QVERIFY(shown(Form7, "Edit5"));
            QVERIFY(!shown(Form7, "Button4"));
            QVERIFY(!shown(Form7, "Button3"));
            break;
        case Step::DecryptFile:
            openUnlocked(Form8);
            decryptFile(source, output);
            QVERIFY(!shown(Form8, "Button3"));
            break;
        default:
            openUnlocked(Form11);
            scan(source);
            extract(output);
            QVERIFY(!shown(Form11, "Button4"));
            QVERIFY(!shown(Form11, "Label9"));
            break;
        }
        QCOMPARE(status(step), Error);
        QCOMPARE(testFilesHeld(injectedRunFolder()), QStringList());
    }
};

QTEST_MAIN(TestDurableSteps)
#include "test_durable_steps.moc"
