#include "cli/folder_lock.h"

#include "cli/failure.h"
#include "cli/stop_signals.h"
#include "io/system_calls.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <map>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vexlock::Cli {

namespace {

// How long a run sleeps between two tries of a lock another run holds.
constexpr int PauseMs = 10;

void lock(int fd, const QString& output, int maxWaitMs)
{
    const QDeadlineTimer deadline(maxWaitMs);
    while (retryInterrupted([fd] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
        if (errno != EWOULDBLOCK)
            return;
        if (deadline.hasExpired())
            throw StepFailure(StepProblem::FolderBusy, output);
        sleepUnlessStopped(PauseMs);
    }
}

} // namespace

FoldersLocked::FoldersLocked(const std::vector<std::pair<int, QString>>& folders, int maxWaitMs)
{
    std::map<std::pair<dev_t, ino_t>, std::pair<int, QString>> byIdentity;
    for (const auto& [folder, output] : folders) {
        // A lock of its own: the output's descriptor may be a path alone, and lives on.
        const int fd = retryInterrupted(
            [at = folder] { return ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
        if (fd < 0)
            continue;
        struct stat st;
        if (::fstat(fd, &st) != 0 ||
            !byIdentity.try_emplace({st.st_dev, st.st_ino}, fd, output).second)
            ::close(fd);
    }
    // One order for every run, so two runs never wait for each other.
    for (const auto& [identity, entry] : byIdentity)
        m_fds.push_back(entry.first);
    for (const auto& [identity, entry] : byIdentity)
        lock(entry.first, entry.second, maxWaitMs);
}

FoldersLocked::~FoldersLocked()
{
    for (int fd : m_fds)
        ::close(fd);
}

} // namespace Vexlock::Cli
