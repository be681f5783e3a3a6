#include "cli/output_file.h"

#include "cli/failure.h"
#include "cli/language.h"
#include "cli/reader_wait.h"
#include "cli/standard_stream.h"
#include "cli/terminal_text.h"
#include "io/file_system.h"
#include "io/ownership.h"
#include "io/same_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vexlock::Cli {

namespace {

QByteArray native(const QString& path)
{
    return ByteFile::nativeName(path);
}

// Held by every file system, and by the new file's own name already.
bool isPlain(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
           c == U'.' || c == U'-' || c == U'_';
}

// The characters of a name that some file system may not hold, each once, in pieces short
// enough for a probe's name.
QList<QByteArray> unusualCharacters(const QString& name)
{
    constexpr qsizetype MaxPiece = 96;
    QList<char32_t> seen;
    QList<QByteArray> pieces;
    for (const char32_t c : name.toUcs4()) {
        if (isPlain(c) || seen.contains(c))
            continue;
        seen << c;
        const QByteArray bytes = native(QString::fromUcs4(&c, 1));
        if (pieces.isEmpty() || pieces.back().size() + bytes.size() > MaxPiece)
            pieces << QByteArray();
        pieces.back() += bytes;
    }
    return pieces;
}

} // namespace

QString OutputFile::inPlaceRule()
{
    return Tr::tr("Written in place: a name that leads to a device, a pipe, a socket or a\n"
                  "terminal, and the name of a descriptor (/dev/stdin, /dev/stdout, /dev/stderr,\n"
                  "/dev/fd/N, /proc/PID/fd/N), which names an open file that no rename can\n"
                  "replace. Every other name, one that leads to a regular file or to nothing\n"
                  "yet, gets a new file renamed over it.");
}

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
    if (isWrittenInPlace(m_path)) {
        m_inPlace = true;
        return;
    }
    // The file system decides how long a name may be: exFAT and NTFS count UTF-16 units.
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
    m_name = native(info.fileName());
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : m_path(std::move(other.m_path)), m_member(other.m_member),
      m_memberFolder(std::move(other.m_memberFolder)), m_privacy(other.m_privacy),
      m_replace(other.m_replace), m_inPlace(other.m_inPlace), m_lookError(other.m_lookError),
      m_folder(std::move(other.m_folder)), m_name(std::move(other.m_name)),
      m_file(std::move(other.m_file)), m_replaced(std::move(other.m_replaced)),
      m_temporary(std::exchange(other.m_temporary, QByteArray())),
      m_held(std::exchange(other.m_held, -1)), m_createdAs(std::move(other.m_createdAs)),
      m_leftovers(std::exchange(other.m_leftovers, {}))
{
}

OutputFile::~OutputFile()
{
    discard();
}

void OutputFile::retarget(const QString& path, bool replace)
{
    if (isWrittenInPlace(path))
        throw StepFailure(StepProblem::OutputCannotBeRenamed, path);
    const QByteArray name = native(QFileInfo(path).fileName());
    const int folder = m_folder->descriptor();
    struct stat st;
    if (::fstatat(folder, name.constData(), &st, 0) == 0) {
        if (S_ISDIR(st.st_mode))
            throw StepFailure(StepProblem::OutputIsAFolder, path);
    } else if (errno != ENOENT && errno != ENOTDIR && errno != EACCES && errno != ENAMETOOLONG) {
        // As the constructor's: a name the system cannot look at might be anything.
        fail(FileError::system(FileOperation::Create, path, errno));
    }
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !replace)
        throw StepFailure(StepProblem::OutputExists, path);
    m_path = path;
    m_name = name;
    m_replace = replace;
    m_member = 0;
    // The file it replaces is known only now.
    Ownership owner{};
    try {
        owner = ownership();
    } catch (const FileError& e) {
        fail(e);
    }
    if (owner.owner &&
        ::fchownat(folder, m_temporary.constData(), owner.owner->first, owner.owner->second,
                   AT_SYMLINK_NOFOLLOW) != 0 &&
        errno != EPERM)
        fail(FileError::system(FileOperation::Write, m_path, errno));
    if (::fchmodat(folder, m_temporary.constData(), owner.mode, 0) != 0)
        fail(FileError::system(FileOperation::Write, m_path, errno));
}

bool OutputFile::isStandardOutput() const
{
    return isStandardStream(m_path);
}

void OutputFile::open(const QString& sourcePath, bool mayReplace)
{
    if (m_inPlace) {
        try {
            if (m_lookError)
                throw FileError::system(FileOperation::Create, m_path, m_lookError);
            m_file = isStandardOutput() ? ByteFile::standardOutput(m_path)
                                        : openInPlace(m_path, sourcePath);
        } catch (const FileError& e) {
            throw StepFailure(StepProblem::File, e);
        }
        return;
    }
    if (m_lookError)
        fail(FileError::system(FileOperation::Create, m_path, m_lookError));
    // From here on the folder is the one its name led to now, wherever it goes.
    m_folder = OutputFolder::of(m_path);
    if (!m_folder)
        fail(FileError::system(FileOperation::Create, m_path, errno));
    const int folder = m_folder->descriptor();
    const int fd = createHidden(folder, &m_temporary);
    if (fd < 0)
        fail(FileError::system(FileOperation::Create, m_path, errno));
    m_held = fd;
    m_createdAs = m_folder->textOf(m_temporary);
    try {
        m_file = ByteFile::forWriting(fd, m_createdAs);
    } catch (const FileError& e) {
        fail(e);
    }
    // A member's name comes only at the end, and is digits.
    if (m_member == 0)
        probeName();
    if (m_replace) {
        try {
            m_replaced = ReplacedFileHold(folder, m_name, m_path);
        } catch (const FileError& e) {
            throw StepFailure(StepProblem::File, e);
        }
    }
    struct stat st;
    if (m_replace &&
        (mayReplace || ::fstatat(folder, m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0))
        checkReplacement();
}

void OutputFile::probeName()
{
    for (const QByteArray& characters : unusualCharacters(QFile::decodeName(m_name))) {
        QByteArray probe;
        const int fd = createHidden(m_folder->descriptor(), &probe, characters);
        if (fd >= 0) {
            ::close(fd);
            m_leftovers.push_back(probe);
            removeLeftovers(false);
            continue;
        }
        // The new file's own name was taken a moment ago: the characters are what fails.
        if (nameRefused(errno))
            throw StepFailure(StepProblem::NameNotHeld, m_path);
        if (errno != ENAMETOOLONG)
            fail(FileError::system(FileOperation::Create, m_path, errno));
    }
}

void OutputFile::checkReplacement()
{
    // The new file and a second new one beside it: the way the file system lets them swap is
    // the way the old file will be kept until every output is in place.
    const int folder = m_folder->descriptor();
    QByteArray probe;
    const int fd = createHidden(folder, &probe);
    if (fd < 0)
        fail(FileError::system(FileOperation::Create, m_path, errno));
    ::close(fd);
    m_leftovers.push_back(probe);
    if (exchangeNames(folder, m_temporary, probe) == 0) {
        // The new file now has the probe's name; the empty one has ours.
        m_leftovers.back() = std::exchange(m_temporary, probe);
        removeLeftovers(false);
        return;
    }
    const int exchangeError = errno;
    if (!renameFlagRefused(exchangeError))
        fail(FileError::system(FileOperation::Create, m_path, exchangeError));
    if (unlinkName(folder, probe) != 0)
        fail(FileError::system(FileOperation::Create, m_path, errno));
    if (linkName(folder, m_temporary, probe) == 0) {
        removeLeftovers(false);
        return;
    }
    // A member's name comes only at the end: the message names its folder.
    StepFailure failure(StepProblem::ReplacementNotUndoable,
                        m_member > 0 ? m_memberFolder : m_path);
    failure.number = m_member;
    throw failure;
}

void OutputFile::removeLeftovers(bool warn) noexcept
{
    std::vector<QByteArray> kept;
    for (const QByteArray& name : m_leftovers)
        if (unlinkName(m_folder->descriptor(), name) != 0 && errno != ENOENT)
            kept.push_back(name);
    // Taken up again by discard() or the end of the commit.
    m_leftovers = kept;
    if (warn)
        for (const QByteArray& name : std::exchange(m_leftovers, {}))
            printError(Tr::tr("warning: the program's own file %1 could not be removed; "
                              "remove it yourself")
                           .arg(shownName(m_folder->textOf(name))));
}

void OutputFile::fail(const FileError& e) const
{
    // The new file beside the name is ours alone; the user knows the output by its name.
    if (e.name().isEmpty() || e.name() == m_createdAs || e.name() == m_path) {
        StepFailure failure(StepProblem::Output, e);
        failure.name = m_path;
        failure.number = m_member;
        failure.other = m_memberFolder;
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
    if (m_member > 0 && m_held >= 0)
        ::close(std::exchange(m_held, -1));
}

Ownership OutputFile::ownership() const
{
    // Without --force there is nothing to replace: a file that appeared meanwhile (another
    // user's, in a shared folder) stays, and must not get the new file's bytes by giving its
    // owner and mode.
    if (!m_replace)
        return ownershipOfNew(m_privacy);
    try {
        return ownershipReplacing(m_folder->descriptor(), m_name, m_privacy);
    } catch (const FileError& e) {
        // Asked by its name in the folder: the user knows it by the output's.
        throw FileError::system(e.operation(), m_path, e.error());
    }
}

bool OutputFile::isAtItsName() const
{
    if (m_held < 0)
        return true;
    FileId own;
    FileId there;
    return identityOf(m_held, &own) == 0 &&
           identityAt(m_folder->descriptor(), m_name, &there) == 0 && own == there;
}

void OutputFile::forgetNewFile()
{
    m_temporary.clear();
}

void OutputFile::discard() noexcept
{
    m_file = ByteFile();
    if (m_held >= 0)
        ::close(std::exchange(m_held, -1));
    if (!m_temporary.isEmpty())
        unlinkName(m_folder->descriptor(), m_temporary);
    m_temporary.clear();
    if (m_folder)
        removeLeftovers(true);
}

} // namespace Vexlock::Cli
