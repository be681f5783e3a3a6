#include "password/password_record.h"

#include "cipher/digit_key.h"
#include "io/byte_file.h"
#include "io/event_pump.h"
#include "io/file_system.h"
#include "io/first_line.h"
#include "io/ownership.h"
#include "io/system_calls.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vexlock {

namespace {

constexpr int FillerLength = 3;
// A first line this long can never be a record; reading stops there, so a huge file or an
// endless device named md5 cannot stall the check.
constexpr qsizetype LongestLineRead = 4096;

// The file the record replaces: the last target of md5's links, as QSaveFile follows them (at
// most 127 deep), or md5 itself past that. Read here, failing on an error, and the file found
// given to QSaveFile: its own look takes a link it cannot read for a file, and replaces the link.
// A link anyone may have put in a sticky folder (as /tmp) is refused as the kernel's
// protected_symlinks refuses it, or the new record would go over whatever file they chose.
QString replacedFile(const QString& path)
{
    using Step = PasswordRecordError::Step;
    QByteArray name = QFile::encodeName(path);
    try {
        for (int depth = 0; depth < 127; ++depth) {
            struct stat st;
            if (::lstat(name.constData(), &st) != 0) {
                if (errno != ENOENT && errno != ENOTDIR)
                    throw PasswordRecordError(Step::Create, path, errno);
                return QFile::decodeName(name);
            }
            if (!S_ISLNK(st.st_mode))
                return QFile::decodeName(name);
            if (plantedInASharedFolder(name))
                throw PasswordRecordError(Step::Create, path, EACCES);
            char target[PATH_MAX];
            const ssize_t size = ::readlink(name.constData(), target, sizeof target);
            if (size < 0 || size == ssize_t(sizeof target))
                throw PasswordRecordError(Step::Create, path, size < 0 ? errno : ENAMETOOLONG);
            const QByteArray next(target, size);
            name = next.startsWith('/') ? next : folderOf(name) + '/' + next;
        }
    } catch (const FileError& e) {
        throw PasswordRecordError(Step::Create, path, e.error());
    }
    return path;
}

// Gives the new record what it takes of the old one, so that a record replaced by another user
// (root in a user's folder) still serves its owner. Only root may give a file away; others keep
// their own, which is all they can do.
void giveOwnership(int fd, const Ownership& ownership, const QString& path)
{
    if (ownership.owner && ::fchown(fd, ownership.owner->first, ownership.owner->second) != 0 &&
        errno != EPERM)
        throw PasswordRecordError(PasswordRecordError::Step::KeepOwner, path, errno);
    if (::fchmod(fd, ownership.mode) != 0)
        throw PasswordRecordError(PasswordRecordError::Step::KeepMode, path, errno);
}

// A rename lasts through a power cut only once its folder is on the disk.
void syncFolderOf(const QString& replaced, const QString& path)
{
    if (const int error = syncFolder(folderOf(QFile::encodeName(replaced))))
        throw PasswordRecordError(PasswordRecordError::Step::SyncFolder, path, error);
}

const char* stepName(PasswordRecordError::Step step)
{
    switch (step) {
    case PasswordRecordError::Step::Read:
        return "read";
    case PasswordRecordError::Step::Create:
        return "create";
    case PasswordRecordError::Step::Write:
        return "write";
    case PasswordRecordError::Step::KeepOwner:
        return "keep the owner of";
    case PasswordRecordError::Step::KeepMode:
        return "keep the mode of";
    case PasswordRecordError::Step::SyncFolder:
        return "sync the folder of";
    }
    return "?";
}

} // namespace

PasswordRecordError::PasswordRecordError(Step step, QString path, int error)
    : m_step(step), m_path(std::move(path)), m_error(error),
      m_what(std::string("cannot ") + stepName(step) + " the password record " +
             m_path.toStdString() + ": " + std::strerror(error))
{
}

PasswordRecordError::PasswordRecordError(const FileError& cause)
    : m_step(Step::Read), m_path(cause.name()), m_error(cause.error()), m_cause(cause),
      m_what(std::string("cannot read the password record: ") + cause.what())
{
}

QString RecordPath()
{
    const QString folder = qEnvironmentVariable("VEXLOCK_RECORD_DIR");
    if (folder.isEmpty())
        return QStringLiteral("md5");
    return folder + QStringLiteral("/md5");
}

QString PasswordDigest(const QString& text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

bool PasswordCheck::CheckPassword(const QString& text)
{
    return CheckPassword(text, RecordPath());
}

bool PasswordCheck::CheckPassword(const QString& text, const QString& recordPathText)
{
    PASSWORDHASH = PasswordDigest(text);
    try {
        ByteFile file = ByteFile::openForReading(recordPathText);
        // A regular file is read at once; a pipe or a device may keep the check waiting, and
        // then the windows stay responsive meanwhile. Each byte is one character.
        EventPump pump;
        PASSWORD1HASH = QString::fromLatin1(
            LineReader(LongestLineRead, LineReader::Overlong::Cut).read(file, &pump));
        file.close();
    } catch (const FileError& e) {
        throw PasswordRecordError(e);
    }
    if (PASSWORD1HASH.size() >= FillerLength)
        PASSWORD1HASH.chop(FillerLength);
    return PASSWORD1HASH == PASSWORDHASH;
}

namespace {

// A record longer than this is not one the program wrote; it is not put back whole.
constexpr qint64 MaxRestoredRecord = 4096;

void writeRecordFile(const QString& path, const QString& replaced, const QByteArray& record)
{
    const QByteArray replacedName = QFile::encodeName(replaced);
    const Ownership ownership = [&] {
        try {
            return ownershipReplacing(replacedName, Privacy::Shared);
        } catch (const FileError& e) {
            throw PasswordRecordError(PasswordRecordError::Step::KeepOwner, path, e.error());
        }
    }();
    // Written beside the old record and renamed over it, so a failure leaves the old one whole;
    // where the folder takes no new file but md5 may be written, md5 is rewritten in place, and
    // keeps its own owner and mode. Unbuffered: a buffered flush that the system cuts short is
    // not reported by commit().
    QSaveFile file(replaced);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw PasswordRecordError(PasswordRecordError::Step::Create, path, errno);
    struct stat written;
    struct stat old;
    const bool inPlace = ::fstat(file.handle(), &written) == 0 &&
                         ::stat(replacedName.constData(), &old) == 0 &&
                         written.st_dev == old.st_dev && written.st_ino == old.st_ino;
    if (!inPlace)
        giveOwnership(file.handle(), ownership, path);
    if (file.write(record) != record.size())
        throw PasswordRecordError(PasswordRecordError::Step::Write, path, errno);
    // commit() syncs too, but ignores an error there: a record that never reached the disk
    // would be renamed over the old one.
    if (retryInterrupted([&file] { return ::fsync(file.handle()); }) != 0 || !file.commit())
        throw PasswordRecordError(PasswordRecordError::Step::Write, path, errno);
}

// md5 holds neither its old bytes nor the new record: written in place and cut short.
void restoreIfCut(const QString& path, const QByteArray& previous, const QByteArray& record)
{
    QFile current(path);
    if (!current.open(QIODevice::ReadOnly))
        return;
    const QByteArray now = current.read(MaxRestoredRecord + 1);
    current.close();
    if (now == previous || now == record)
        return;
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::write(fd, previous.constData(), size_t(previous.size())) == previous.size())
        ::fsync(fd);
    ::close(fd);
}

} // namespace

void WritePasswordRecord(const QString& text)
{
    QByteArray record = PasswordDigest(text).toLatin1();
    for (int i = 0; i < FillerLength; ++i)
        record.append(char('a' + drawUniform(26)));

    const QString path = RecordPath();
    struct stat old;
    const bool replacing = ::stat(QFile::encodeName(path).constData(), &old) == 0;

    // Where md5 is rewritten in place, a failed write has cut it already: its bytes go back.
    const bool regular = replacing && S_ISREG(old.st_mode);
    QByteArray previous;
    if (regular) {
        QFile current(path);
        if (current.open(QIODevice::ReadOnly))
            previous = current.read(MaxRestoredRecord);
    }
    const QString replaced = replacedFile(path);
    try {
        writeRecordFile(path, replaced, record);
    } catch (const PasswordRecordError&) {
        if (regular)
            restoreIfCut(path, previous, record);
        throw;
    }
    syncFolderOf(replaced, path);
}

} // namespace Vexlock
