#pragma once

#include <QElapsedTimer>
#include <QString>

namespace Vexlock::Cli {

// One line on standard error while a step runs longer than a moment: bytes, rate, time left.
// Drawn from the event pump, which the block loops run between blocks.
class Progress
{
public:
    // Turns the display on or off for the whole run; off unless standard error is a terminal.
    static void enable(bool on);

    // A step that will read about total bytes (-1: not known in advance).
    static void begin(const QString& label, qint64 total);
    // Clears the line.
    static void end();

    // Human sizes: "812 Б", "12,3 МиБ".
    static QString size(qint64 bytes);

private:
    static void draw();
};

// The progress line of one step, cleared on every way out of it.
class ProgressShown
{
public:
    ProgressShown(const QString& label, qint64 total) { Progress::begin(label, total); }
    ~ProgressShown() { Progress::end(); }
    ProgressShown(const ProgressShown&) = delete;
    ProgressShown& operator=(const ProgressShown&) = delete;
};

} // namespace Vexlock::Cli
