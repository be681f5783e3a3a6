#pragma once

#include <csignal>

namespace Vexlock::Cli {

// Ctrl-C, QUIT (Ctrl-\), TERM and HUP stop the running step at its next block (or a read or write
// that waits) instead of killing the program, so it closes its files and removes what it left
// unfinished.
void installStopHandlers();
// The signal that stopped the program, or 0.
int stopSignal();
// Throws StepAborted once a stop signal came or the steps were aborted.
void throwIfStopped();

// Holds the stop signals back while it lives: one that comes meanwhile waits, and stops the
// program once the guard ends. With Suspend::Held, Ctrl-Z (TSTP) waits too; it stays no stop,
// and suspends the program only then.
class StopSignalsHeld
{
public:
    enum class Suspend
    {
        Allowed,
        Held
    };
    explicit StopSignalsHeld(Suspend suspend);
    ~StopSignalsHeld();
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

private:
    sigset_t m_previous;
};

// Sleeps msecs, unless a stop signal came or comes meanwhile: then throws StepAborted. A stop
// that comes between the look and the sleep ends the sleep all the same.
void sleepUnlessStopped(int msecs);

} // namespace Vexlock::Cli
