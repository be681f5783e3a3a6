/*
 * Counts the live pumps and holds the abort flag and event function that all EventPumps share,
 * while each pump times the gap since its own last pump. pump() checks for an ending before and
 * after running the events, so an abort or stop set by an event handler ends the step within the
 * same call.
 */
#include "io/event_pump.h"

#include <QCoreApplication>

#include <atomic>

namespace Vexlock {

namespace {
// Lock-free, so a signal handler may set it.
std::atomic<bool> s_aborted = false;
static_assert(std::atomic<bool>::is_always_lock_free);
int s_pumpsAlive = 0;

void processAllEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void (*s_processEvents)() = processAllEvents;
} // namespace

EventPump::EventPump()
{
    m_clock.start();
    ++s_pumpsAlive;
}

EventPump::~EventPump()
{
    --s_pumpsAlive;
}

bool EventPump::anyRunning()
{
    return s_pumpsAlive > 0;
}

int EventPump::msecsUntilDue() const
{
    if (!m_pumped)
        return 0;
    const qint64 left = IntervalNs - m_clock.nsecsElapsed();
    // Rounds up, so a wait never ends before the pump is due: 1'500'000 ns left gives 2 ms.
    return left <= 0 ? 0 : int((left + 999'999) / 1'000'000);
}

void EventPump::pump()
{
    if (m_pumped)
        m_longestGapNs = std::max(m_longestGapNs, m_clock.nsecsElapsed());
    throwIfEnded();
    s_processEvents();
    ++m_count;
    m_pumped = true;
    m_clock.restart();
    throwIfEnded();
}

void EventPump::throwIfEnded() const
{
    if (s_aborted)
        throw StepAborted();
    if (m_stopped)
        throw StepStopped();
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
