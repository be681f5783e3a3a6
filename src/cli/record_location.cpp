#include "cli/record_location.h"

#include <QFileInfo>

namespace Vexlock::Cli {

QString recordPath(const std::optional<QString>& given)
{
    if (given)
        return *given;
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is invalid and ignored, as the launcher ignores it.
    if (!data.startsWith(QLatin1Char('/'))) {
        const QString home = qEnvironmentVariable("HOME");
        data = home.isEmpty() ? QString() : home + QStringLiteral("/.local/share");
    }
    if (!data.isEmpty()) {
        const QString installed = data + QStringLiteral("/vexlock/md5");
        if (QFileInfo::exists(installed))
            return installed;
    }
    return QStringLiteral("md5");
}

} // namespace Vexlock::Cli
