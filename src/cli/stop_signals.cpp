#include "cli/stop_signals.h"

#include "io/event_pump.h"

#include <csignal>

namespace Vexlock::Cli {

namespace {

volatile std::sig_atomic_t s_signal = 0;

void onStopSignal(int signal)
{
    s_signal = signal;
    EventPump::abortAllSteps();
}

} // namespace

void installStopHandlers()
{
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read that waits on a pipe returns, and the step ends there.
    action.sa_flags = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(signal, &action, nullptr);
}

int stopSignal()
{
    return s_signal;
}

void throwIfStopped()
{
    if (s_signal != 0 || EventPump::stepsAborted())
        throw StepAborted();
}

} // namespace Vexlock::Cli
