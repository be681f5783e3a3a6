#pragma once

#include <QByteArray>
#include <QString>

namespace Vexlock::Cli {

// Asks on the controlling terminal with echo off and returns the line typed. Throws UsageError
// when the process has no terminal to ask on, StepAborted when a stop signal ends the wait.
QByteArray askWithoutEcho(const QString& prompt);

bool isTerminal(int fd);

} // namespace Vexlock::Cli
