#include "cli/output_file.h"

#include "cli/failure.h"
#include "cli/language.h"
#include "cli/reader_wait.h"
#include "cli/standard_stream.h"
#include "cli/terminal_text.h"
#include "io/file_system.h"
#include "io/ownership.h"
#include "io/same_file.h"

#include <QFileInfo>

#include <cerrno>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace Vexlock::Cli {

namespace {

constexpr qsizetype MaxNameComponent = 255;

QByteArray native(const QString& path)
{
    return ByteFile::nativeName(path);
}

} // namespace

OutputFile::OutputFile(QString path, bool replace, Privacy privacy)
    : m_path(std::move(path)), m_privacy(privacy), m_replace(replace)
{
    if (isStandardStream(m_path)) {
        m_inPlace = true;
        return;
    }
    const QByteArray name = native(m_path);
    const QFileInfo info(m_path);
    struct stat st;
    const bool leads = ::stat(name.constData(), &st) == 0;
    // A name the system cannot look at might lead to a pipe or a device, which --force must not
    // replace: open() refuses it, naming the output as it names a file it cannot create. A
    // folder on the way that may not be searched, and a name too long, are the checks' below.
    if (!leads && errno != ENOENT && errno != ENOTDIR && errno != EACCES && errno != ENAMETOOLONG)
        m_lookError = errno;
    if ((leads && S_ISDIR(st.st_mode)) || info.fileName().isEmpty())
        throw StepFailure(StepProblem::OutputIsAFolder, m_path);
    if (isUnderSystemFolders(m_path) || (leads && !S_ISREG(st.st_mode))) {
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
      m_folder(std::move(other.m_folder)), m_privacy(other.m_privacy), m_replace(other.m_replace),
      m_inPlace(other.m_inPlace), m_lookError(other.m_lookError), m_file(std::move(other.m_file)),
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
    const OutputFile final(path, replace, m_privacy);
    if (final.m_lookError)
        fail(FileError::system(FileOperation::Create, path, final.m_lookError));
    if (final.m_inPlace)
        throw StepFailure(StepProblem::OutputCannotBeRenamed, path);
    m_path = final.m_path;
    m_replace = replace;
    m_member = 0;
    // The file it replaces is known only now.
    Ownership owner{};
    try {
        owner = ownership();
    } catch (const FileError& e) {
        fail(e);
    }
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
        if (m_lookError)
            throw FileError::system(FileOperation::Create, m_path, m_lookError);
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
    if (exchangeNames(temporary, probe) == 0) {
        // The new file now has the probe's name; the empty one has ours.
        m_leftovers.back() = m_temporary;
        m_temporary = probeText;
        removeLeftovers(false);
        return;
    }
    const int exchangeError = errno;
    if (!renameFlagRefused(exchangeError))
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
            const Ownership owner = m_member > 0 ? ownershipOfNew(Privacy::OwnerOnly) : ownership();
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

Ownership OutputFile::ownership() const
{
    // Without --force there is nothing to replace: a file that appeared meanwhile (another
    // user's, in a shared folder) stays, and must not get the new file's bytes by giving its
    // owner and mode.
    return m_replace ? ownershipReplacing(native(m_path), m_privacy) : ownershipOfNew(m_privacy);
}

void OutputFile::forgetNewFile()
{
    m_temporary.clear();
}

void OutputFile::discard() noexcept
{
    m_file = ByteFile();
    if (!m_temporary.isEmpty())
        ::unlink(native(m_temporary).constData());
    m_temporary.clear();
    removeLeftovers(true);
}

} // namespace Vexlock::Cli
