#pragma once

#include <QByteArray>
#include <QString>

namespace Vexlock::Cli {

// Asks on the controlling terminal with echo off and returns the line typed. Throws UsageError
// when the process has no terminal to ask on, StepAborted when a stop signal ends the wait.
QByteArray askWithoutEcho(const QString& prompt);

// The first line of a file, or of standard input for "-" (a second call reads the next line
// there). A line ends at LF or CR; a CR LF pair counts as one end.
QByteArray readFirstLine(const QString& pathText);

bool isTerminal(int fd);

} // namespace Vexlock::Cli
