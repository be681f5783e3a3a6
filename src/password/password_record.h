#pragma once

#include "io/file_error.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace Vexlock {

// The record file md5 could not be read or replaced: what failed, the record's path and errno.
class PasswordRecordError : public std::exception
{
public:
    enum class Step
    {
        Read,       // the record could not be read (cause() says how)
        Create,     // the new record could not be begun beside the old one
        Write,      // ... or written and put in place
        KeepOwner,  // the old record's owner could not be given to the new one
        KeepMode,   // ... nor its mode
        SyncFolder, // the folder could not be synced after the rename
    };

    PasswordRecordError(Step step, QString path, int error);
    explicit PasswordRecordError(const FileError& cause);

    Step step() const { return m_step; }
    const QString& path() const { return m_path; }
    int error() const { return m_error; }
    const std::optional<FileError>& cause() const { return m_cause; }

    // For debugging only: English and unworded.
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    Step m_step;
    QString m_path;
    int m_error;
    std::optional<FileError> m_cause;
    std::string m_what;
};

// The record file: md5 in the current directory, or in the folder that the environment
// variable VEXLOCK_RECORD_DIR names (the installed launcher sets it, so the program can keep
// the user's working folder).
QString RecordPath();

// 32 lowercase hexadecimal digits of the MD5 of the text's UTF-8 bytes.
QString PasswordDigest(const QString& text);

// The working values of one window that checks passwords.
struct PasswordCheck
{
    QString PASSWORDHASH;  // digest of the most recent password text
    QString PASSWORD1HASH; // the record as last read, without its last three characters

    // Reads the record file; throws PasswordRecordError when it cannot.
    bool CheckPassword(const QString& text);
    // The same against the record at another path (the command line's --record).
    bool CheckPassword(const QString& text, const QString& recordPathText);
};

// Replaces the record file with the record of text (35 bytes, no line end), synced to the disk
// with its folder, with the old record's owner, group and permission bits as ownershipReplacing()
// hands them on (the file a symbolic link md5 leads to is the one replaced; a link anyone may have
// put in a sticky folder is not followed, and fails as EACCES). Where md5 may be written but its
// folder takes no new file, md5 is rewritten in place without ever being emptied. A kill leaves the
// old record or the new one; a failure leaves the previous record as it was, but for one that comes
// once the new record is on the disk (the folder's sync): then the new record stands. The record is
// never absent. Throws PasswordRecordError with the reason of the call that failed.
void WritePasswordRecord(const QString& text);

} // namespace Vexlock
