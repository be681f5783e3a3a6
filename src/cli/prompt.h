#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace Vexlock::Cli {

// The process has no terminal to ask on.
class NoTerminal : public std::exception
{
public:
    const char* what() const noexcept override { return "no terminal to ask on"; }
};

// Asks on the controlling terminal with echo off and returns the line typed. Throws NoTerminal
// when the process has none, StepAborted when a stop signal ends the wait.
QByteArray askWithoutEcho(const QString& prompt);

} // namespace Vexlock::Cli
