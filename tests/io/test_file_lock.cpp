// The open-file rule between processes: another process holds a file as another process of the
// program would (flock(1) takes the same locks), and a file is opened, created or replaced here.

#include "injected_run.h"
#include "io/byte_file.h"
#include "io/file_lock.h"
#include "io/process_setup.h"
#include "test_support.h"

#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <optional>

#include <fcntl.h>
#include <unistd.h>

using namespace Vexlock;
using namespace TestSupport;

namespace {

const QByteArray Content = QByteArrayLiteral("the file's own bytes");

using Kind = HeldLock::Kind;

enum class Open
{
    Read,
    Write,
};

ByteFile opened(Open how, const QString& path)
{
    return how == Open::Read ? ByteFile::openForReading(path) : ByteFile::createForWriting(path);
}

} // namespace

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Open)
Q_DECLARE_METATYPE(std::optional<FileProblem>)

class TestFileLock : public QObject
{
    Q_OBJECT

private:
    std::optional<WorkDir> m_dir;

    QString path(const QString& name) const { return m_dir->path(name); }

private slots:
    void initTestCase() { prepareProcess(); }
    void init()
    {
        m_dir.emplace(false);
        writeFile(path("file"), Content);
    }
    void cleanup() { m_dir.reset(); }

    // Readers share a file; a file being read is never emptied, and one being written never
    // read. A refused file is left as it was, and nothing of it stays open here.
    void fileHeldByAnotherProcess_data()
    {
        QTest::addColumn<Kind>("holder");
        QTest::addColumn<Open>("how");
        QTest::addColumn<std::optional<FileProblem>>("refusal");
        QTest::newRow("read while it is read")
            << Kind::Shared << Open::Read << std::optional<FileProblem>();
        QTest::newRow("emptied while it is read")
            << Kind::Shared << Open::Write << std::optional(FileProblem::OpenElsewhere);
        QTest::newRow("read while it is written")
            << Kind::Exclusive << Open::Read << std::optional(FileProblem::BeingWrittenElsewhere);
        QTest::newRow("emptied while it is written")
            << Kind::Exclusive << Open::Write << std::optional(FileProblem::OpenElsewhere);
    }
    void fileHeldByAnotherProcess()
    {
        QFETCH(Kind, holder);
        QFETCH(Open, how);
        QFETCH(std::optional<FileProblem>, refusal);
        {
            const HeldLock other(path("file"), holder);
            QVERIFY(other.held());
            try {
                ByteFile file = opened(how, path("file"));
                QVERIFY2(!refusal, "the file was opened");
                QCOMPARE(file.isOpen(), true);
            } catch (const FileError& e) {
                QVERIFY2(refusal, e.what());
                QCOMPARE(e.problem(), *refusal);
                QCOMPARE(e.operation(),
                         how == Open::Read ? FileOperation::OpenForReading : FileOperation::Create);
                QCOMPARE(e.name(), path("file"));
            }
            QCOMPARE(testFilesHeld(path({})), QStringList());
            if (refusal)
                QCOMPARE(readFile(path("file")), Content);
        }
        // Nothing of the refusal stays in this process's registry.
        ByteFile again = ByteFile::createForWriting(path("file"));
        again.close();
    }

    // The lock lasts as long as the file is open, and goes with it, also where the descriptor
    // stays open beside (one given to forWriting()).
    void lockLastsWhileTheFileIsOpen_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("shared");
        QTest::newRow("opened for reading") << "read" << true;
        QTest::newRow("created for writing") << "write" << false;
        QTest::newRow("a new file beside") << "temporary" << false;
        QTest::newRow("a descriptor given for writing") << "descriptor" << false;
    }
    void lockLastsWhileTheFileIsOpen()
    {
        QFETCH(QString, how);
        QFETCH(bool, shared);
        QString name = path("file");
        int own = -1;
        ByteFile file;
        if (how == QLatin1String("read")) {
            file = ByteFile::openForReading(name);
        } else if (how == QLatin1String("write")) {
            file = ByteFile::createForWriting(name);
        } else if (how == QLatin1String("temporary")) {
            file = ByteFile::createTemporaryBeside(name, &name);
        } else {
            own = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CLOEXEC);
            QVERIFY(own >= 0);
            file = ByteFile::forWriting(own, QStringLiteral("given"));
        }
        QCOMPARE(othersMayLock(name, Kind::Exclusive), false);
        QCOMPARE(othersMayLock(name, Kind::Shared), shared);
        file.close();
        QCOMPARE(othersMayLock(name, Kind::Exclusive), true);
        if (own >= 0)
            ::close(own);
    }

    // A device is shared by nature: another process's lock on it stops nothing.
    void devicesAreNotLocked()
    {
        const HeldLock other(QStringLiteral("/dev/null"), Kind::Exclusive);
        QVERIFY(other.held());
        ByteFile written = ByteFile::createForWriting(QStringLiteral("/dev/null"));
        written.write("x", 1);
        written.close();
        ByteFile read = ByteFile::openForReading(QStringLiteral("/dev/null"));
        char c;
        QCOMPARE(read.read(&c, 1), qsizetype(0));
        read.close();
    }

    // Where the file system keeps no such locks, the steps go on as they would without them: the
    // lock of the other process is not seen, and the file is read and emptied.
    void fileSystemWithoutLocks_data()
    {
        QTest::addColumn<QString>("error");
        QTest::newRow("ENOLCK") << "ENOLCK";
        QTest::newRow("EINVAL") << "EINVAL";
        QTest::newRow("EOPNOTSUPP") << "EOPNOTSUPP";
    }
    void fileSystemWithoutLocks()
    {
        QFETCH(QString, error);
        if (!isInjectedRun()) {
            if (!injectionRefused().isEmpty())
                QSKIP(qPrintable(injectionRefused()));
            const HeldLock other(path("file"), Kind::Exclusive);
            QVERIFY(other.held());
            QVERIFY(
                runInjected({"-e", "trace=flock", "-e", "inject=flock:error=" + error}, path({})));
            QCOMPARE(readFile(path("file")), QByteArray("new"));
            return;
        }
        const QString file = injectedRunFolder() + QStringLiteral("/file");
        ByteFile source = ByteFile::openForReading(file);
        char bytes[64];
        QCOMPARE(source.read(bytes, sizeof bytes), Content.size());
        source.close();
        ByteFile destination = ByteFile::createForWriting(file);
        destination.write("new", 3);
        destination.close();
    }

    // A file about to be replaced under its name: one being written elsewhere is refused, one
    // being read is not (the reader keeps its file), and while the hold lasts nobody else
    // starts writing it. A link is replaced itself, never the file it leads to. A user who may
    // write a file but not read it holds it all the same (a window of theirs may write it).
    void replacedFileHold_data()
    {
        QTest::addColumn<Kind>("holder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("writeOnly");
        QTest::addColumn<bool>("refused");
        QTest::newRow("being written") << Kind::Exclusive << "file" << false << true;
        QTest::newRow("being read") << Kind::Shared << "file" << false << false;
        QTest::newRow("a link to a file being written")
            << Kind::Exclusive << "link" << false << false;
        QTest::newRow("no such file") << Kind::Exclusive << "none" << false << false;
        QTest::newRow("write-only, being written") << Kind::Exclusive << "file" << true << true;
        QTest::newRow("write-only, being read") << Kind::Shared << "file" << true << false;
    }
    void replacedFileHold()
    {
        QFETCH(Kind, holder);
        QFETCH(QString, name);
        QFETCH(bool, writeOnly);
        QFETCH(bool, refused);
        QVERIFY(QFile::link(path("file"), path("link")));
        std::optional<HeldLock> other(std::in_place, path("file"), holder);
        QVERIFY(other->held());
        // The name is looked up in its folder, as the rename that replaces it does.
        const int folder = ::open(QFile::encodeName(m_dir->path()).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(folder >= 0);
        const auto closeFolder = qScopeGuard([folder] { ::close(folder); });
        std::optional<ReplacedFileHold> hold;
        try {
            std::optional<AsNobody> nobody;
            if (writeOnly) {
                QVERIFY(QFile::setPermissions(path({}), QFile::ReadOwner | QFile::WriteOwner |
                                                            QFile::ExeOwner | QFile::ExeOther));
                QVERIFY(QFile::setPermissions(path("file"), QFile::WriteOther));
                nobody.emplace();
                QVERIFY(nobody->ok());
                QVERIFY(!QFile(path("file")).open(QIODevice::ReadOnly));
            }
            hold.emplace(folder, QFile::encodeName(name), path(name));
            QVERIFY2(!refused, "the file was held for its replacement");
        } catch (const FileError& e) {
            QVERIFY2(refused, e.what());
            QCOMPARE(e.operation(), FileOperation::Replace);
            QCOMPARE(e.problem(), FileProblem::BeingWrittenElsewhere);
            QCOMPARE(e.name(), path(name));
            return;
        }
        other.reset();
        QCOMPARE(othersMayLock(path("file"), Kind::Exclusive), name != QLatin1String("file"));
        QCOMPARE(othersMayLock(path("file"), Kind::Shared), true);
        hold.reset();
        QCOMPARE(othersMayLock(path("file"), Kind::Exclusive), true);
    }
};

QTEST_GUILESS_MAIN(TestFileLock)
#include "test_file_lock.moc"
