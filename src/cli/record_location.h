#pragma once

#include <QString>

#include <optional>

namespace Vexlock::Cli {

// The password record the command line checks: the one given (--record), else the installed
// program's per-user record as its launcher places it, else md5 in the current folder.
QString recordPath(const std::optional<QString>& given);

} // namespace Vexlock::Cli
