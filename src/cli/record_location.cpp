#include "cli/record_location.h"

#include "build_config.h"
#include "io/byte_file.h"
#include "io/file_system.h"
#include "io/ownership.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace Vexlock::Cli {

namespace {

// The folder the launcher keeps the record in: ${XDG_DATA_HOME:-~/.local/share}/vexlock.
QString userRecordFolder()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is invalid and ignored, as the launcher ignores it.
    if (!data.startsWith(QLatin1Char('/'))) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            return {};
        data = home + QStringLiteral("/.local/share");
    }
    return data + QStringLiteral("/vexlock");
}

QString installedDefaultRecord()
{
    const QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (program.isEmpty())
        return {};
    const QString record = QDir::cleanPath(QFileInfo(program).path() + QLatin1Char('/') +
                                           QStringLiteral(VEXLOCK_BIN_TO_DEFAULT_RECORD));
    return QFileInfo(record).isFile() ? record : QString();
}

// As the launcher: a private copy put in place only where no record is, so a record that
// appeared meanwhile is never replaced and no half-written record is ever seen. A failure leaves
// no record, and the gate then says so.
void seed(const QString& folder, const QString& from)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return;
    const QByteArray record = source.readAll();
    const mode_t previous = ::umask(077);
    QDir().mkpath(folder);
    ::umask(previous);
    const QString installed = folder + QStringLiteral("/md5");
    QString temporary;
    try {
        ByteFile file = ByteFile::createTemporaryBeside(installed, &temporary);
        file.write(record.constData(), record.size());
        file.setPermissions(ownershipOfNew(Privacy::OwnerOnly).mode);
        file.sync();
        file.close();
    } catch (const FileError&) {
        if (!temporary.isEmpty())
            ::unlink(ByteFile::nativeName(temporary).constData());
        return;
    }
    if (renameNoReplace(ByteFile::nativeName(temporary), ByteFile::nativeName(installed)) != 0) {
        ::unlink(ByteFile::nativeName(temporary).constData());
        return;
    }
    // The record stands either way; a folder not synced may lose it at a power cut, and the
    // next run seeds it again.
    syncFolder(ByteFile::nativeName(folder));
}

} // namespace

QString recordPath(const std::optional<QString>& given)
{
    if (given)
        return *given;
    const QString folder = userRecordFolder();
    if (folder.isEmpty())
        return QStringLiteral("md5");
    const QString installed = folder + QStringLiteral("/md5");
    if (QFileInfo::exists(installed) || QFileInfo(installed).isSymLink())
        return installed;
    const QString defaultRecord = installedDefaultRecord();
    if (defaultRecord.isEmpty())
        return QStringLiteral("md5");
    seed(folder, defaultRecord);
    return installed;
}

} // namespace Vexlock::Cli
