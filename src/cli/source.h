#pragma once

#include "io/byte_file.h"

#include <QString>

namespace Vexlock::Cli {

// A file to read by its name, or standard input for "-". Throws StepFailure.
ByteFile openSource(const QString& path);

// Bytes left to read from a source, when it is a regular file; -1 otherwise.
qint64 sizeToRead(const QString& path);

} // namespace Vexlock::Cli
