#include "cli/output_file.h"

#include "cli/failure.h"
#include "cli/language.h"
#include "cli/reader_wait.h"
#include "cli/standard_stream.h"
#include "cli/stop_signals.h"
#include "cli/terminal_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <map>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace Vexlock::Cli {

namespace {

constexpr qsizetype MaxNameComponent = 255;

QByteArray native(const QString& path)
{
    return ByteFile::nativeName(path);
}

// Names of streams and devices (/dev/stdout, /proc/self/fd/1): written in place, never replaced.
// /dev/shm is a memory file system for ordinary files.
bool underSystemFolders(const QString& absolute)
{
    return (absolute.startsWith(QLatin1String("/dev/")) &&
            !absolute.startsWith(QLatin1String("/dev/shm/"))) ||
           absolute.startsWith(QLatin1String("/proc/"));
}

mode_t currentUmask()
{
    static const mode_t mask = [] {
        const mode_t m = ::umask(077);
        ::umask(m);
        return m;
    }();
    return mask;
}

// The stop signals wait while outputs are put in place, so a Ctrl-C cannot leave some renamed
// and others not.
class StopSignalsHeld
{
public:
    StopSignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP})
            sigaddset(&held, signal);
        ::sigprocmask(SIG_BLOCK, &held, &m_previous);
    }
    ~StopSignalsHeld() { ::sigprocmask(SIG_SETMASK, &m_previous, nullptr); }
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

private:
    sigset_t m_previous;
};

// The folders of a step's outputs, locked while it puts them in place: two runs with --force
// that interleave their renames would leave one run's data beside the other's key. A run that
// finds a folder locked waits (a stop signal ends the wait), at most 30 seconds.
class FoldersLocked
{
public:
    static constexpr int MaxWaitMs = 30'000;

    // folders: each folder with the output it is named by.
    explicit FoldersLocked(const std::vector<std::pair<QByteArray, QString>>& folders)
    {
        std::map<std::pair<dev_t, ino_t>, std::pair<int, QString>> byIdentity;
        for (const auto& [folder, output] : folders) {
            const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0)
                continue; // a folder that cannot be read cannot be locked: it goes unlocked
            struct stat st;
            if (::fstat(fd, &st) != 0 ||
                !byIdentity.try_emplace({st.st_dev, st.st_ino}, fd, output).second)
                ::close(fd);
        }
        // One order for every run, so two runs never wait for each other.
        for (const auto& [identity, entry] : byIdentity)
            m_fds.push_back(entry.first);
        for (const auto& [identity, entry] : byIdentity)
            lock(entry.first, entry.second);
    }
    ~FoldersLocked()
    {
        for (int fd : m_fds)
            ::close(fd);
    }
    FoldersLocked(const FoldersLocked&) = delete;
    FoldersLocked& operator=(const FoldersLocked&) = delete;

private:
    static void lock(int fd, const QString& output)
    {
        for (int waited = 0; ::flock(fd, LOCK_EX | LOCK_NB) != 0; waited += 10) {
            // A file system without locks (some network ones) goes unlocked.
            if (errno != EWOULDBLOCK && errno != EINTR)
                return;
            throwIfStopped();
            if (waited >= MaxWaitMs)
                throw StepFailure(StepProblem::FolderBusy, output);
            const timespec pause{0, 10'000'000};
            ::nanosleep(&pause, nullptr);
            throwIfStopped();
        }
    }

    std::vector<int> m_fds;
};

int renameWith(const QByteArray& from, const QByteArray& to, unsigned flags)
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
    return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), flags);
#else
    return int(
        ::syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), flags));
#endif
}

// The file system (or the kernel) does not know the flag: the caller falls back.
bool flagRefused(int error)
{
    return error == EINVAL || error == ENOSYS;
}

// Puts from at to only if to does not exist; EEXIST otherwise.
int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (renameWith(from, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (!flagRefused(errno))
        return -1;
    // link() fails on an existing name as the flag would.
    if (::link(from.constData(), to.constData()) != 0) {
        // A file system with neither (some network and FUSE ones): the name is checked just
        // before, and only a run in that moment could slip in.
        const int linkError = errno;
        if (linkError != EPERM && linkError != EOPNOTSUPP && linkError != ENOSYS) {
            errno = linkError;
            return -1;
        }
        struct stat st;
        if (::lstat(to.constData(), &st) == 0) {
            errno = EEXIST;
            return -1;
        }
        return ::rename(from.constData(), to.constData());
    }
    if (::unlink(from.constData()) != 0) {
        const int error = errno;
        ::unlink(to.constData());
        errno = error;
        return -1;
    }
    return 0;
}

QByteArray folderOf(const QByteArray& name)
{
    const qsizetype slash = name.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : name.left(qMax<qsizetype>(slash, 1));
}

// A new name in the folder of name: prefix and random letters.
QByteArray hiddenBeside(const QByteArray& name, const char* prefix)
{
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray() : name.left(slash + 1);
    return folder + prefix + QByteArray::number(QRandomGenerator::global()->generate(), 36);
}

// A hard link to name under a new hidden name, or empty with errno set.
QByteArray linkAside(const QByteArray& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray aside = hiddenBeside(name, ".vexlock-old-");
        if (::link(name.constData(), aside.constData()) == 0)
            return aside;
        if (errno != EEXIST)
            break;
    }
    return {};
}

// A rename lasts through a power cut once its folder is on the disk. A folder that cannot be
// opened for reading cannot be synced; a file system that does not sync folders needs none.
int syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES ? 0 : errno;
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    const int error = rc == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return error;
}

// The mode, owner and group the new version of name gets: those of the file it replaces, so a
// private file stays private and a user's file stays theirs when root replaces it.
struct Ownership
{
    mode_t mode;
    std::optional<std::pair<uid_t, gid_t>> owner;
};

// Without --force there is nothing to replace: a file that appeared meanwhile (another user's,
// in a shared folder) stays, and must not get the new file's bytes by giving its owner and mode.
Ownership ownershipFor(const QByteArray& name, bool key, bool replace)
{
    Ownership result{key ? mode_t(0600) : mode_t(0666 & ~currentUmask()), std::nullopt};
    struct stat old;
    if (!replace || ::lstat(name.constData(), &old) != 0 || !S_ISREG(old.st_mode))
        return result;
    // In a shared folder (sticky and writable by all, as /tmp) anyone may have put the old file
    // there: as the kernel's protected_regular does for opening it, a file of neither this user
    // nor the folder's owner hands over neither the owner nor the mode, so the new bytes cannot
    // go to whoever planted the name.
    struct stat folder;
    if (old.st_uid != ::geteuid() && ::stat(folderOf(name).constData(), &folder) == 0 &&
        (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) &&
        old.st_uid != folder.st_uid)
        return result;
    result.owner = std::pair(old.st_uid, old.st_gid);
    if (!key)
        result.mode = old.st_mode & 0777;
    return result;
}

} // namespace

OutputFile::OutputFile(QString path, bool replace, Access access)
    : m_path(std::move(path)), m_access(access), m_replace(replace)
{
    if (isStandardStream(m_path)) {
        m_inPlace = true;
        return;
    }
    const QByteArray name = native(m_path);
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(m_path));
    const QFileInfo info(m_path);
    struct stat st;
    const bool leads = ::stat(name.constData(), &st) == 0;
    if ((leads && S_ISDIR(st.st_mode)) || info.fileName().isEmpty())
        throw StepFailure(StepProblem::OutputIsAFolder, m_path);
    if (underSystemFolders(absolute) || (leads && !S_ISREG(st.st_mode))) {
        m_inPlace = true;
        return;
    }

    if (native(info.fileName()).size() > MaxNameComponent)
        throw StepFailure(StepProblem::OutputNameTooLong, m_path);
    struct stat own;
    if (::lstat(name.constData(), &own) == 0 && !replace)
        throw StepFailure(StepProblem::OutputExists, m_path);
    const QString folder = info.path();
    if (::access(native(folder).constData(), W_OK | X_OK) != 0) {
        const int error = errno;
        StepFailure failure(StepProblem::FolderTakesNoFile, folder);
        failure.error = error;
        throw failure;
    }
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : m_path(std::move(other.m_path)), m_member(other.m_member),
      m_folder(std::move(other.m_folder)), m_access(other.m_access), m_replace(other.m_replace),
      m_inPlace(other.m_inPlace), m_file(std::move(other.m_file)),
      m_temporary(std::exchange(other.m_temporary, QString())),
      m_createdAs(std::move(other.m_createdAs)), m_leftovers(std::exchange(other.m_leftovers, {}))
{
}

OutputFile::~OutputFile()
{
    discard();
}

void OutputFile::retarget(const QString& path, bool replace)
{
    const OutputFile final(path, replace, m_access);
    if (final.m_inPlace)
        throw StepFailure(StepProblem::OutputCannotBeRenamed, path);
    m_path = final.m_path;
    m_replace = replace;
    m_member = 0;
    // The file it replaces is known only now.
    const Ownership owner = ownershipFor(native(m_path), m_access == Access::OwnerOnly, m_replace);
    const QByteArray temporary = native(m_temporary);
    if (owner.owner &&
        ::chown(temporary.constData(), owner.owner->first, owner.owner->second) != 0 &&
        errno != EPERM)
        fail(FileError::system(FileOperation::Write, m_path, errno));
    if (::chmod(temporary.constData(), owner.mode) != 0)
        fail(FileError::system(FileOperation::Write, m_path, errno));
}

bool OutputFile::isStandardOutput() const
{
    return isStandardStream(m_path);
}

void OutputFile::open(const QString& sourcePath, bool mayReplace)
{
    try {
        if (isStandardOutput())
            m_file = ByteFile::standardOutput(m_path);
        else if (m_inPlace)
            m_file = openInPlace(m_path, sourcePath);
        else
            m_file = ByteFile::createTemporaryBeside(m_path, &m_temporary);
        m_createdAs = m_temporary;
    } catch (const FileError& e) {
        // The new file beside the name is the program's own: the user knows the output.
        if (!m_inPlace && e.operation() == FileOperation::Create) {
            StepFailure failure(StepProblem::Output, e);
            failure.name = m_path;
            failure.number = m_member;
            failure.other = m_folder;
            throw failure;
        }
        throw StepFailure(StepProblem::File, e);
    }
    struct stat st;
    if (!m_inPlace && m_replace && (mayReplace || ::lstat(native(m_path).constData(), &st) == 0))
        checkReplacement();
}

void OutputFile::checkReplacement()
{
    // The new file and a second new one beside it: the way the file system lets them swap is
    // the way the old file will be kept until every output is in place.
    const QByteArray temporary = native(m_temporary);
    QString probeText;
    try {
        ByteFile probe = ByteFile::createTemporaryBeside(m_path, &probeText);
        m_leftovers.push_back(probeText);
        probe.close();
    } catch (const FileError& e) {
        fail(FileError::system(FileOperation::Create, m_path, e.error()));
    }
    const QByteArray probe = native(probeText);
    if (renameWith(temporary, probe, RENAME_EXCHANGE) == 0) {
        // The new file now has the probe's name; the empty one has ours.
        m_leftovers.back() = m_temporary;
        m_temporary = probeText;
        removeLeftovers(false);
        return;
    }
    const int exchangeError = errno;
    if (!flagRefused(exchangeError))
        fail(FileError::system(FileOperation::Create, m_path, exchangeError));
    if (::unlink(probe.constData()) != 0)
        fail(FileError::system(FileOperation::Create, m_path, errno));
    if (::link(temporary.constData(), probe.constData()) == 0) {
        removeLeftovers(false);
        return;
    }
    // A member's name comes only at the end: the message names its folder.
    StepFailure failure(StepProblem::ReplacementNotUndoable, m_member > 0 ? m_folder : m_path);
    failure.number = m_member;
    throw failure;
}

void OutputFile::removeLeftovers(bool warn) noexcept
{
    std::vector<QString> kept;
    for (const QString& name : m_leftovers)
        if (::unlink(native(name).constData()) != 0 && errno != ENOENT)
            kept.push_back(name);
    // Taken up again by discard() or the end of the commit.
    m_leftovers = kept;
    if (warn)
        for (const QString& name : std::exchange(m_leftovers, {}))
            printError(Tr::tr("warning: the program's own file %1 could not be removed; "
                              "remove it yourself")
                           .arg(shownName(name)));
}

void OutputFile::fail(const FileError& e) const
{
    // The new file beside the name is ours alone; the user knows the output by its name.
    if (e.name().isEmpty() || e.name() == m_temporary || e.name() == m_createdAs ||
        e.name() == m_path) {
        StepFailure failure(StepProblem::Output, e);
        failure.name = m_path;
        failure.number = m_member;
        failure.other = m_folder;
        throw failure;
    }
    throw StepFailure(StepProblem::File, e);
}

void OutputFile::write(const char* data, qsizetype size)
{
    try {
        m_file.write(data, size);
    } catch (const FileError& e) {
        fail(e);
    }
}

void OutputFile::finish()
{
    try {
        if (!m_temporary.isEmpty()) {
            // A member's name is known only at the end: retarget() gives it the old file's.
            const Ownership owner =
                m_member > 0
                    ? Ownership{0600, std::nullopt}
                    : ownershipFor(native(m_path), m_access == Access::OwnerOnly, m_replace);
            if (owner.owner)
                m_file.setOwner(owner.owner->first, owner.owner->second);
            m_file.setPermissions(owner.mode);
            m_file.sync();
        }
        m_file.close();
    } catch (const FileError& e) {
        fail(e);
    }
}

void OutputFile::discard() noexcept
{
    m_file = ByteFile();
    if (!m_temporary.isEmpty())
        ::unlink(native(m_temporary).constData());
    m_temporary.clear();
    removeLeftovers(true);
}

void OutputFile::commit(const std::vector<OutputFile*>& outputs)
{
    enum class Way
    {
        New,       // the name did not exist
        Exchanged, // the old file is at the new file's name
        Linked,    // the old file is linked aside
    };
    struct Placed
    {
        OutputFile* output;
        QByteArray name;
        Way way;
        QByteArray kept; // where the old file is
    };
    std::vector<Placed> placed;
    std::vector<std::pair<QByteArray, QString>> outputFolders;
    for (const OutputFile* output : outputs)
        if (output && !output->m_temporary.isEmpty())
            outputFolders.emplace_back(folderOf(native(output->m_path)), output->m_path);
    const FoldersLocked locked(outputFolders);
    StopSignalsHeld held;
    // A stop that came while the outputs were written or synced stops the step; from the first
    // rename on, the renames complete.
    throwIfStopped();

    const auto undo = [&placed] {
        for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
            bool back = true;
            switch (it->way) {
            case Way::New:
                back = ::unlink(it->name.constData()) == 0;
                break;
            case Way::Exchanged:
                // The new file goes back to its own name, which discard() removes.
                back = renameWith(it->kept, it->name, RENAME_EXCHANGE) == 0;
                break;
            case Way::Linked:
                back = ::rename(it->kept.constData(), it->name.constData()) == 0;
                break;
            }
            if (!back && it->way != Way::New) {
                // The old file must outlive the program: discard() removes only what is ours.
                if (it->way == Way::Exchanged)
                    it->output->m_temporary.clear();
                printError(Tr::tr("warning: %1 could not be put back; its previous version is "
                                  "kept as %2")
                               .arg(shownName(QFile::decodeName(it->name), true),
                                    shownName(QFile::decodeName(it->kept))));
            }
        }
        placed.clear();
    };
    const auto failWith = [&undo](StepProblem problem, const QString& name, int error) {
        undo();
        StepFailure failure(problem, name);
        failure.error = error;
        throw failure;
    };
    const auto syncFolders = [&placed, &failWith](bool all) {
        // Each folder once, named by the first output in it.
        std::map<QByteArray, QString> folders;
        for (const Placed& p : placed)
            if (all || &p == &placed.back())
                folders.emplace(folderOf(p.name), p.output->m_path);
        for (const auto& [folder, output] : folders)
            if (const int error = syncFolder(folder))
                failWith(StepProblem::FolderNotSynced, output, error);
    };

    for (OutputFile* output : outputs) {
        if (!output || output->m_temporary.isEmpty())
            continue;
        const QByteArray name = native(output->m_path);
        const QByteArray temporary = native(output->m_temporary);
        Placed p{output, name, Way::New, {}};
        int rc = -1;
        if (output->m_replace) {
            rc = renameWith(temporary, name, RENAME_EXCHANGE);
            struct stat st;
            if (rc == 0) {
                p.way = Way::Exchanged;
                p.kept = temporary;
                // A folder that appeared at the name meanwhile (an exchange swaps one as well):
                // --force replaces files, never a folder, so it goes back.
                if (::lstat(temporary.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
                    placed.push_back(p);
                    failWith(StepProblem::OutputIsAFolder, output->m_path, 0);
                }
            } else if (flagRefused(errno)) {
                p.kept = linkAside(name);
                if (!p.kept.isEmpty()) {
                    rc = ::rename(temporary.constData(), name.constData());
                    if (rc == 0)
                        p.way = Way::Linked;
                    else
                        ::unlink(p.kept.constData());
                } else if (errno == ENOENT) {
                    rc = renameNoReplace(temporary, name);
                } else {
                    // Never a file replaced that could not be put back; the check before
                    // writing found links working, so this is an error of its own.
                    failWith(StepProblem::OutputNotReplaced, output->m_path, errno);
                }
            } else if (errno == ENOENT) {
                // Gone meanwhile: a new name.
                rc = renameNoReplace(temporary, name);
            }
        } else {
            rc = renameNoReplace(temporary, name);
            // Another program put a file there meanwhile: it stays.
            if (rc != 0 && errno == EEXIST)
                failWith(StepProblem::OutputExists, output->m_path, EEXIST);
        }
        if (rc != 0)
            failWith(StepProblem::OutputNotReplaced, output->m_path, errno);
        if (p.way != Way::Exchanged)
            output->m_temporary.clear();
        placed.push_back(p);
        // The key lasts through a power cut before the data that needs it is put in place.
        if (output->m_access == Access::OwnerOnly)
            syncFolders(false);
    }
    syncFolders(true);

    // Every output is in place: the old files go.
    for (const Placed& p : placed) {
        if (p.way == Way::Exchanged)
            p.output->m_temporary.clear();
        if (p.way != Way::New && ::unlink(p.kept.constData()) != 0)
            printError(Tr::tr("warning: %1, the previous version of %2, could not be removed: %3; "
                              "remove it yourself")
                           .arg(shownName(QFile::decodeName(p.kept)),
                                shownName(QFile::decodeName(p.name), true),
                                CoreErrorText::reason(errno, messagesLanguage())));
        p.output->removeLeftovers(true);
    }
}

} // namespace Vexlock::Cli
