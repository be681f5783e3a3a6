#pragma once

#include "io/byte_file.h"

#include <QByteArray>
#include <QString>

namespace Vexlock::Cli {

// A file to read by its name, or standard input for "-". Throws StepFailure.
ByteFile openSource(const QString& path);

// Bytes left to read from a source, when it is a regular file; -1 otherwise.
qint64 sizeToRead(const QString& path);

// Writes all bytes to standard output. Throws StepFailure, or StepAborted when a stop signal
// interrupts the wait.
void writeStandardOutput(const QByteArray& bytes);

} // namespace Vexlock::Cli
