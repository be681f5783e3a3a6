#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace Vexlock::Cli {

// The folders of a step's outputs, locked while it puts them in place: two runs with --force
// that interleave their renames would leave one run's data beside the other's key. A run that
// finds a folder locked waits, at most 30 seconds; a stop signal ends the wait. The lock is
// flock(), which any process that may read the folder can take: in a folder shared with other
// users (/tmp) any of them can make a run wait so. A folder that cannot be read, or whose file
// system has no locks (some network ones), goes unlocked.
class FoldersLocked
{
public:
    static constexpr int MaxWaitMs = 30'000;

    // folders: a descriptor of each folder with the output that names it in messages; one
    // folder under two names is locked once. Throws StepFailure (FolderBusy) once maxWaitMs
    // passed, or StepAborted.
    explicit FoldersLocked(const std::vector<std::pair<int, QString>>& folders,
                           int maxWaitMs = MaxWaitMs);
    ~FoldersLocked();
    FoldersLocked(const FoldersLocked&) = delete;
    FoldersLocked& operator=(const FoldersLocked&) = delete;

private:
    std::vector<int> m_fds;
};

} // namespace Vexlock::Cli
