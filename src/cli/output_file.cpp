#include "cli/output_file.h"

#include "cli/failure.h"
#include "cli/language.h"
#include "cli/reader_wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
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

// A new name in folder for a hard link to the file a rename is about to replace.
QByteArray keepAside(const QByteArray& name)
{
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray() : name.left(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray aside = folder + ".vexlock-old-" +
                                 QByteArray::number(QRandomGenerator::global()->generate(), 36);
        if (::link(name.constData(), aside.constData()) == 0)
            return aside;
        if (errno != EEXIST)
            break;
    }
    return {};
}

void syncFolder(const QByteArray& folder)
{
    const int fd =
        ::open(folder.isEmpty() ? "." : folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

QByteArray folderOf(const QByteArray& name)
{
    const qsizetype slash = name.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : name.left(qMax<qsizetype>(slash, 1));
}

} // namespace

OutputFile::OutputFile(QString path, bool replace, Access access)
    : m_path(std::move(path)), m_access(access)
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
      m_folder(std::move(other.m_folder)), m_access(other.m_access), m_inPlace(other.m_inPlace),
      m_file(std::move(other.m_file)), m_temporary(std::exchange(other.m_temporary, QString()))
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
    m_member = 0;
}

bool OutputFile::isStandardOutput() const
{
    return isStandardStream(m_path);
}

void OutputFile::open(const QString& sourcePath)
{
    try {
        if (isStandardOutput())
            m_file = ByteFile::standardOutput(m_path);
        else if (m_inPlace)
            m_file = openInPlace(m_path, sourcePath);
        else
            m_file = ByteFile::createTemporaryBeside(m_path, &m_temporary);
    } catch (const FileError& e) {
        throw StepFailure(StepProblem::File, e);
    }
}

void OutputFile::fail(const FileError& e) const
{
    // The new file beside the name is ours alone; the user knows the output by its name.
    if (e.name().isEmpty() || e.name() == m_temporary || e.name() == m_path) {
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
            m_file.setPermissions(m_access == Access::OwnerOnly ? 0600 : 0666 & ~currentUmask());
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
}

void OutputFile::commit(const std::vector<OutputFile*>& outputs)
{
    struct Placed
    {
        QByteArray name;
        QByteArray aside; // the file it replaced, or empty for a new name
    };
    std::vector<Placed> placed;
    StopSignalsHeld held;

    const auto undo = [&placed] {
        for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
            if (it->aside.isEmpty())
                ::unlink(it->name.constData());
            else
                ::rename(it->aside.constData(), it->name.constData());
        }
    };

    for (OutputFile* output : outputs) {
        if (!output || output->m_temporary.isEmpty())
            continue;
        const QByteArray name = native(output->m_path);
        const QByteArray temporary = native(output->m_temporary);
        struct stat st;
        QByteArray aside;
        // A file system without hard links keeps no copy aside: the rename alone replaces it.
        if (::lstat(name.constData(), &st) == 0)
            aside = keepAside(name);
        if (::rename(temporary.constData(), name.constData()) != 0) {
            const int error = errno;
            if (!aside.isEmpty())
                ::unlink(aside.constData());
            undo();
            StepFailure failure(StepProblem::OutputNotReplaced, output->m_path);
            failure.error = error;
            throw failure;
        }
        output->m_temporary.clear();
        placed.push_back({name, aside});
    }

    std::set<QByteArray> folders;
    for (const Placed& p : placed) {
        if (!p.aside.isEmpty())
            ::unlink(p.aside.constData());
        folders.insert(folderOf(p.name));
    }
    // The renames last through a power cut once their folders are on the disk.
    for (const QByteArray& folder : folders)
        syncFolder(folder);
}

} // namespace Vexlock::Cli
