#pragma once

#include <QString>

#include <optional>

namespace Vexlock::Cli {

// The password record the command line checks: the one given (--record), else the installed
// program's per-user record as its launcher places it, else md5 in the current folder.
//
// An installed command line (one with the installation's default record beside it, as the
// launcher finds it) seeds the per-user record from the default one when there is none yet,
// as the launcher does, so it works before the windows ever ran.
QString recordPath(const std::optional<QString>& given);

} // namespace Vexlock::Cli
