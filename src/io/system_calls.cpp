#include "io/system_calls.h"

#include "io/event_pump.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

namespace Vexlock {

int waitUnlessAborted(pollfd* fds, nfds_t count, int msecs)
{
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    if (EventPump::stepsAborted()) {
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        throw StepAborted();
    }
    const timespec timeout{msecs / 1000, (msecs % 1000) * 1'000'000L};
    const int ready = ::ppoll(fds, count, msecs < 0 ? nullptr : &timeout, &before);
    const int error = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // The handler of a signal let in during the wait has run by now.
    if (EventPump::stepsAborted())
        throw StepAborted();
    errno = error;
    return ready;
}

} // namespace Vexlock
