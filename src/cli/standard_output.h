#pragma once

#include <QByteArray>

namespace Vexlock::Cli {

// Writes all bytes to standard output. Throws StepFailure, or StepAborted when a stop signal
// interrupts the wait.
void writeStandardOutput(const QByteArray& bytes);

} // namespace Vexlock::Cli
