#pragma once

#include <QString>

namespace Vexlock::Cli {

// How messages name a file: quoted as a shell takes it back, or the standard stream that "-"
// stands for.
QString shownName(const QString& path, bool output = false);

// Writes "vexlock-cli: message" on standard error.
void printError(const QString& message);

} // namespace Vexlock::Cli
