#pragma once

#include <QElapsedTimer>

#include <stdexcept>

namespace Vexlock {

// Thrown out of a pump when the program is ending, so the running step unwinds and
// closes its files.
class StepAborted : public std::runtime_error
{
public:
    StepAborted() : std::runtime_error("step aborted: the program is ending") {}
};

// Keeps the windows responsive during a byte loop. The loops work in blocks and ask
// due() between blocks; the pump runs the event loop at least every interval, which
// looks to the user exactly like pumping before every byte.
class EventPump
{
public:
    static constexpr qint64 IntervalNs = 10'000'000;

    EventPump();

    bool due() const { return !m_pumped || m_clock.nsecsElapsed() >= IntervalNs; }
    // Handles all pending events; throws StepAborted once abortAllSteps() was called.
    void pump();
    void pumpIfDue()
    {
        if (due())
            pump();
    }

    // Longest time between two pumps so far, for the benchmark.
    qint64 longestGapNs() const { return m_longestGapNs; }
    qint64 pumpCount() const { return m_count; }

    // Safe to call from a signal handler: the command line stops its step on Ctrl-C.
    static void abortAllSteps();
    static bool stepsAborted();
    static void resetAbortForTesting();
    // A front end without an event loop puts its own work here (the command line draws its
    // progress); an empty function restores the event loop.
    static void setProcessEvents(void (*fn)());
    // Lets a benchmark replace the event loop by a stand-in that only counts.
    static void setProcessEventsForTesting(void (*fn)()) { setProcessEvents(fn); }

private:
    QElapsedTimer m_clock;
    bool m_pumped = false;
    qint64 m_longestGapNs = 0;
    qint64 m_count = 0;
};

} // namespace Vexlock
