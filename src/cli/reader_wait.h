#pragma once

#include "io/byte_file.h"

#include <QString>

namespace Vexlock::Cli {

// Opens an output written in place (a device, a pipe, a descriptor's name), as
// ByteFile::createForWriting does. A named pipe takes bytes only once it has a reader: it is
// waited on first, as `cat > fifo` does. A stop signal ends the wait: throws StepAborted; a
// failure to open throws FileError.
ByteFile openInPlace(const QString& path, const QString& sourcePath);

} // namespace Vexlock::Cli
