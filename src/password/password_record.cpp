#include "password/password_record.h"

#include "io/byte_file.h"
#include "cipher/digit_key.h"

#include <QCryptographicHash>
#include <QSaveFile>

namespace Vexlock {

namespace {

constexpr int FillerLength = 3;
// A first line this long can never be a record; reading stops there, so a huge file or an
// endless device named md5 cannot stall the check.
constexpr qsizetype LongestLineRead = 4096;

// The bytes before the first CR or LF, each byte one character.
QString readFirstLine(ByteFile& file)
{
    QByteArray line;
    char block[512];
    while (line.size() < LongestLineRead) {
        const qsizetype n = file.read(block, sizeof block);
        if (n == 0)
            break;
        for (qsizetype i = 0; i < n; ++i) {
            if (block[i] == '\r' || block[i] == '\n') {
                line.append(block, i);
                return QString::fromLatin1(line);
            }
        }
        line.append(block, n);
    }
    return QString::fromLatin1(line.left(LongestLineRead));
}

} // namespace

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
        PASSWORD1HASH = readFirstLine(file);
        file.close();
    } catch (const FileError& e) {
        throw PasswordRecordError(
            QStringLiteral("Не удалось прочитать файл %1: ").arg(recordPathText).toStdString() +
            e.what());
    }
    if (PASSWORD1HASH.size() >= FillerLength)
        PASSWORD1HASH.chop(FillerLength);
    return PASSWORD1HASH == PASSWORDHASH;
}

void WritePasswordRecord(const QString& text)
{
    QByteArray record = PasswordDigest(text).toLatin1();
    for (int i = 0; i < FillerLength; ++i)
        record.append(char('a' + drawUniform(26)));

    // Written beside the old record and renamed over it, so a failure leaves the old one whole.
    // Unbuffered: a buffered flush that the system cuts short is not reported by commit().
    QSaveFile file(RecordPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw PasswordRecordError(
            ("Не удалось создать файл md5: " + file.errorString()).toStdString());
    if (file.write(record) != record.size() || !file.commit())
        throw PasswordRecordError(
            ("Не удалось записать файл md5: " + file.errorString()).toStdString());
}

} // namespace Vexlock
