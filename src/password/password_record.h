#pragma once

#include <QString>

#include <stdexcept>

namespace Vexlock {

// The record file md5 could not be opened, read or written.
class PasswordRecordError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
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

// Replaces the record file with the record of text (35 bytes, no line end);
// a failure leaves the previous record as it was. Throws PasswordRecordError.
void WritePasswordRecord(const QString& text);

} // namespace Vexlock
