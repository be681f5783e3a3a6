#pragma once

#include "cipher/digit_key.h"
#include "io/byte_file.h"

#include <QByteArray>
#include <QString>

namespace Vexlock::Cli {

class OutputFile;

// The byte step encrypt and decrypt share: the source, from its first byte, through the
// transform under key into the destination, with its progress line; the destination is then
// finished and the source closed. Throws StepFailure, StepAborted.
void transformFile(ByteFile& source, const QString& sourcePath, OutputFile& destination,
                   Direction direction, const QByteArray& key);

} // namespace Vexlock::Cli
