#include "io/event_pump.h"

#include <QCoreApplication>

#include <atomic>

namespace Vexlock {

namespace {
// Lock-free, so a signal handler may set it.
std::atomic<bool> s_aborted = false;
static_assert(std::atomic<bool>::is_always_lock_free);

void processAllEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void (*s_processEvents)() = processAllEvents;
} // namespace

EventPump::EventPump()
{
    m_clock.start();
}

void EventPump::pump()
{
    if (m_pumped)
        m_longestGapNs = std::max(m_longestGapNs, m_clock.nsecsElapsed());
    if (s_aborted)
        throw StepAborted();
    s_processEvents();
    ++m_count;
    m_pumped = true;
    m_clock.restart();
    if (s_aborted)
        throw StepAborted();
}

void EventPump::abortAllSteps()
{
    s_aborted = true;
}

bool EventPump::stepsAborted()
{
    return s_aborted;
}

void EventPump::resetAbortForTesting()
{
    s_aborted = false;
}

void EventPump::setProcessEvents(void (*fn)())
{
    s_processEvents = fn ? fn : processAllEvents;
}

} // namespace Vexlock
