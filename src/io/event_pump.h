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

// Thrown out of one step's pump when that step alone was stopped, so it unwinds and closes its
// files while the steps beneath it in the pump go on.
class StepStopped : public std::runtime_error
{
public:
    StepStopped() : std::runtime_error("step stopped") {}
};

// Keeps the windows responsive during a byte loop. The loops work in blocks and ask
// due() between blocks; the pump runs the event loop at least every interval, which
// looks to the user exactly like pumping before every byte.
class EventPump
{
public:
    static constexpr qint64 IntervalNs = 10'000'000;

    EventPump();
    ~EventPump();
    EventPump(const EventPump&) = delete;
    EventPump& operator=(const EventPump&) = delete;

    bool due() const
    {
        return s_dueBeforeEveryBlock || !m_pumped || m_clock.nsecsElapsed() >= IntervalNs;
    }
    // How long a wait may last before the pump is due, rounded up to whole milliseconds.
    int msecsUntilDue() const;
    // Handles all pending events; throws StepAborted once abortAllSteps() was called, and
    // StepStopped once stop() was.
    void pump();
    void pumpIfDue()
    {
        if (due())
            pump();
    }

    // Stops this pump's step, and no other, at its next pump (a window's close box).
    void stop() { m_stopped = true; }

    // Longest time between two pumps so far, for the benchmark.
    qint64 longestGapNs() const { return m_longestGapNs; }
    qint64 pumpCount() const { return m_count; }

    // True while any pump exists: a step's byte loop, or a password check that may wait on a
    // pipe. Closing the program must then abort them.
    static bool anyRunning();

    // Safe to call from a signal handler: the command line stops its step on Ctrl-C.
    static void abortAllSteps();
    static bool stepsAborted();
    static void resetAbortForTesting();
    // A front end without an event loop puts its own work here (the command line draws its
    // progress); an empty function restores the event loop.
    static void setProcessEvents(void (*fn)());
    // Lets a benchmark replace the event loop by a stand-in that only counts.
    static void setProcessEventsForTesting(void (*fn)()) { setProcessEvents(fn); }
    // Makes the pump due before every block, so that a test reaches the n-th block of a file at
    // the n-th pump however fast the machine moves the bytes. Waits on a pipe still pump at the
    // interval.
    static void setDueBeforeEveryBlockForTesting(bool on) { s_dueBeforeEveryBlock = on; }

private:
    void throwIfEnded() const;

    static inline bool s_dueBeforeEveryBlock = false;

    QElapsedTimer m_clock;
    bool m_pumped = false;
    bool m_stopped = false;
    qint64 m_longestGapNs = 0;
    qint64 m_count = 0;
};

} // namespace Vexlock
