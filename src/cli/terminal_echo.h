#pragma once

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

bool isTerminal(int fd);

} // namespace Vexlock::Cli
