// The lock on the outputs' folders: a folder locked by another process makes a run wait, then
// fail saying so; one folder under two names is locked once.
#include "cli/failure.h"
#include "cli/folder_lock.h"
#include "cli/messages.h"
#include "test_mount.h"
#include "test_support.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vexlock::Cli;
using namespace TestSupport;

namespace {

int openFolder(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Whether another process holds the folder's lock now.
bool lockedElsewhere(const QString& path)
{
    const int fd = openFolder(path);
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

} // namespace

class TestFolderLock : public QObject
{
    Q_OBJECT

private slots:
    // Any user who may read a shared folder (sticky and writable by all, as /tmp) may hold a
    // lock on it: the run cannot tell who, and says what it knows.
    void lockHeldByAnotherProcess()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 01777), 0);
        QProcess holder;
        QStringList command = {"flock", dir.path(), "cat"};
        if (::geteuid() == 0)
            command = QStringList{"runuser", "-u", "nobody", "--"} + command;
        holder.start(command.takeFirst(), command);
        QVERIFY(holder.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(lockedElsewhere(dir.path()), 60'000);

        const int folder = openFolder(dir.path());
        try {
            const FoldersLocked locked({{folder, "shared/out.vx"}}, 200);
            QFAIL("locked");
        } catch (const StepFailure& e) {
            QCOMPARE(int(e.problem), int(StepProblem::FolderBusy));
            const QString message = wording(e);
            QVERIFY2(message.contains("'shared/out.vx'") &&
                         message.contains("another process held a lock on its folder"),
                     qPrintable(message));
        }
        ::close(folder);
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished());
    }

    // Two names of one folder (a bind mount) are one lock, not a wait on itself.
    void oneFolderUnderTwoNamesIsLockedOnce()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QDir().mkpath(dir.filePath("real"));
        const TestMount mount(TestMount::Kind::Bind, dir.filePath("real"), dir.filePath("alias"));
        SKIP_UNLESS_MOUNTED(mount);
        const int real = openFolder(dir.filePath("real"));
        const int alias = openFolder(dir.filePath("alias"));
        {
            const FoldersLocked locked({{real, "real/k"}, {alias, "alias/out.vx"}}, 200);
            QVERIFY(lockedElsewhere(dir.filePath("real")));
        }
        QVERIFY(!lockedElsewhere(dir.filePath("real")));
        ::close(real);
        ::close(alias);
    }
};

QTEST_GUILESS_MAIN(TestFolderLock)
#include "test_folder_lock.moc"
