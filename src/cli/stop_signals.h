#pragma once

namespace Vexlock::Cli {

// Ctrl-C, QUIT (Ctrl-\), TERM and HUP stop the running step at its next block (or a read or write
// that waits) instead of killing the program, so it closes its files and removes what it left
// unfinished.
void installStopHandlers();
// The signal that stopped the program, or 0.
int stopSignal();
// Throws StepAborted once a stop signal came or the steps were aborted.
void throwIfStopped();

} // namespace Vexlock::Cli
