#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

#include <termios.h>

namespace Vexlock::Cli {

// Turns the terminal's echo off for its lifetime and back on at every way out: a return, an
// exception, Ctrl-C (which ends the step by an exception). Stopped with Ctrl-Z, the terminal
// gets its echo back while the program waits, and loses it again when the program goes on.
class EchoOff
{
public:
    explicit EchoOff(int fd);
    ~EchoOff();
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    bool m_active = false;
};

// The process has no terminal to ask on.
class NoTerminal : public std::exception
{
public:
    const char* what() const noexcept override { return "no terminal to ask on"; }
};

// Asks on the controlling terminal with echo off and returns the line typed. Throws NoTerminal
// when the process has none, StepAborted when a stop signal ends the wait.
QByteArray askWithoutEcho(const QString& prompt);

bool isTerminal(int fd);

} // namespace Vexlock::Cli
