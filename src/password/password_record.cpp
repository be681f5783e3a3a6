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
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vexlock {

namespace {

constexpr int FillerLength = 3;
// A first line this long can never be a record; reading stops there, so a huge file or an
// endless device named md5 cannot stall the check.
constexpr qsizetype LongestLineRead = 4096;

// The file the record replaces: the last target of md5's links, followed at most 127 deep, or md5
// itself past that, read here with their errors: a link that cannot be read fails, and is never
// taken for a file and replaced.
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

using Step = PasswordRecordError::Step;

// Runs call; a failure there is the record's, at step, with the reason of the call that failed.
void recordStep(Step step, const QString& path, const std::function<void()>& call)
{
    try {
        call();
    } catch (const FileError& e) {
        throw PasswordRecordError(step, path, e.error());
    }
}

// Written beside the old record and renamed over it, with what it takes of the old one (so that
// a record replaced by another user, root in a user's folder, still serves its owner): a kill or a
// failure at any point leaves the old record whole. Returns false, having written nothing, where
// the folder takes no new file; createError then learns why.
bool replaceRecord(const QString& path, const QByteArray& replaced, const QByteArray& record,
                   int* createError)
{
    const Ownership ownership = ownershipReplacing(replaced, Privacy::Shared);
    QString temporary;
    ByteFile file;
    try {
        file = ByteFile::createTemporaryBeside(QFile::decodeName(replaced), &temporary);
    } catch (const FileError& e) {
        if (e.error() != EACCES)
            throw PasswordRecordError(Step::Create, path, e.error());
        *createError = e.error();
        return false;
    }
    try {
        // Only root may give a file away; others keep their own, which is all they can do.
        if (ownership.owner)
            recordStep(Step::KeepOwner, path,
                       [&] { file.setOwner(ownership.owner->first, ownership.owner->second); });
        recordStep(Step::KeepMode, path, [&] { file.setPermissions(ownership.mode); });
        recordStep(Step::Write, path, [&] {
            file.write(record.constData(), record.size());
            file.sync();
            file.close();
        });
        if (renameReplacing(ByteFile::nativeName(temporary), replaced) != 0)
            throw PasswordRecordError(Step::Write, path, errno);
    } catch (const PasswordRecordError&) {
        file = ByteFile();
        ::unlink(ByteFile::nativeName(temporary).constData());
        throw;
    }
    return true;
}

int writeAtStart(int fd, const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = retryInterrupted([&] {
            return ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(done));
        });
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += n;
    }
    if (retryInterrupted([&] { return ::ftruncate(fd, off_t(bytes.size())); }) != 0 ||
        retryInterrupted([fd] { return ::fsync(fd); }) != 0)
        return errno;
    return 0;
}

// Where md5 may be written but its folder takes no new file: md5 is rewritten where it is, keeping
// its own owner and mode, by one write of the new record over its first bytes, then cut after
// them. It is never emptied, so a kill at any point leaves the old record or the new one (a record
// the program wrote is as long as the new one); a failure puts the old bytes back.
void rewriteInPlace(const QString& path, const QByteArray& name, const QByteArray& record,
                    int createError)
{
    // What goes back after a failure; nothing, where md5 cannot be read (it may not be empty).
    std::optional<QByteArray> previous;
    QFile current(QFile::decodeName(name));
    if (current.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = current.read(MaxRestoredRecord + 1);
        if (current.error() == QFileDevice::NoError && bytes.size() <= MaxRestoredRecord)
            previous = bytes;
        current.close();
    }
    const int fd = retryInterrupted(
        [&] { return ::open(name.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
    // Nothing to rewrite: the new record could not be created.
    if (fd < 0)
        throw PasswordRecordError(Step::Create, path, errno == ENOENT ? createError : errno);
    struct stat st;
    const int error = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : createError;
    if (error) {
        ::close(fd);
        throw PasswordRecordError(Step::Create, path, error);
    }
    if (const int failed = writeAtStart(fd, record)) {
        if (previous)
            writeAtStart(fd, *previous);
        ::close(fd);
        throw PasswordRecordError(Step::Write, path, failed);
    }
    // The new record is on the disk: a failure now leaves it standing.
    if (::close(fd) != 0 && errno != EINTR)
        throw PasswordRecordError(Step::Write, path, errno);
}

} // namespace

void WritePasswordRecord(const QString& text)
{
    QByteArray record = PasswordDigest(text).toLatin1();
    for (int i = 0; i < FillerLength; ++i)
        record.append(char('a' + drawUniform(26)));

    const QString path = RecordPath();
    const QByteArray replaced = QFile::encodeName(replacedFile(path));
    int createError = 0;
    if (!replaceRecord(path, replaced, record, &createError)) {
        rewriteInPlace(path, replaced, record, createError);
        return;
    }
    // The rename lasts through a power cut only once the folder is on the disk.
    if (const int error = syncFolderOf(replaced))
        throw PasswordRecordError(Step::SyncFolder, path, error);
}

} // namespace Vexlock
