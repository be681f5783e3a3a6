#pragma once

#include <cerrno>

#include <poll.h>

namespace Vexlock {

// Makes a system call again while a signal interrupts it before it did anything (EINTR): the
// command line's stop handlers come without SA_RESTART so that a wait on a pipe ends, and a call
// that waits on nothing simply goes again. Returns what the last call returned, errno as it left.
template <typename Call> auto retryInterrupted(Call&& call)
{
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR)
            return result;
    }
}

// Waits until one of fds is ready (none: only the time), at most msecs (-1: no limit), unless
// the steps are aborted: then throws StepAborted, at once or when the abort comes meanwhile.
// Every signal is held from the look at the abort until ppoll() lets them in with the mask from
// before, so an abort whose signal comes between the two ends the wait instead of being missed.
// Returns what ppoll() returned: 0 when the time passed, -1 (EINTR) when another signal came.
int waitUnlessAborted(pollfd* fds, nfds_t count, int msecs);

} // namespace Vexlock
