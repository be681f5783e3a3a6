#pragma once

#include "io/byte_file.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace Vexlock::Cli {

class StepFailure;

// A file to read by its name, or standard input for "-". Throws StepFailure.
ByteFile openSource(const QString& path);

// Before anything is read: no key or password file or record is a source's own stream or file
// (as /dev/stdin is standard input), no pipe is two sources, as the first would take what the
// second should read, and the record, which is read in blocks, shares its pipe with nothing.
// sources are "-" or names; secrets pairs each key or password file or the record with its
// option's long name. Compares what the names lead to, not their text. Throws UsageError, or
// FileError for a name the system cannot look at.
void refuseSharedInputs(const QStringList& sources,
                        const QList<std::pair<QString, std::optional<QString>>>& secrets);

// An archive cut short: bytes after member count, and no separator after them.
StepFailure archiveEndsEarly(const QString& archive, qint64 count, qint64 bytes);

// Bytes left to read from a source, when it is a regular file; -1 otherwise.
qint64 sizeToRead(const QString& path);

// Writes all bytes to standard output. Throws StepFailure, or StepAborted when a stop signal
// interrupts the wait.
void writeStandardOutput(const QByteArray& bytes);

} // namespace Vexlock::Cli
