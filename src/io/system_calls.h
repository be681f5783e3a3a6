#pragma once

#include <cerrno>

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

} // namespace Vexlock
