#pragma once

#include <QString>

namespace Vexlock::Cli {

// "-" as a path: standard input or output.
inline bool isStandardStream(const QString& path)
{
    return path == QLatin1String("-");
}

} // namespace Vexlock::Cli
