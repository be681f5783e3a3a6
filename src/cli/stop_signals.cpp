#include "cli/stop_signals.h"

#include "io/event_pump.h"
#include "io/system_calls.h"

namespace Vexlock::Cli {

namespace {

// The signals that stop a step; every other keeps its own default.
constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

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
    for (int signal : StopSignals)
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

StopSignalsHeld::StopSignalsHeld(Suspend suspend)
{
    sigset_t held;
    sigemptyset(&held);
    for (int signal : StopSignals)
        sigaddset(&held, signal);
    if (suspend == Suspend::Held)
        sigaddset(&held, SIGTSTP);
    ::pthread_sigmask(SIG_BLOCK, &held, &m_previous);
}

StopSignalsHeld::~StopSignalsHeld()
{
    ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

void sleepUnlessStopped(int msecs)
{
    waitUnlessAborted(nullptr, 0, msecs);
    throwIfStopped();
}

} // namespace Vexlock::Cli
