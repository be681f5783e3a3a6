#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace Vexlock::Cli {

// Before anything is read: no key or password file or record is a source's own stream or file
// (as /dev/stdin is standard input), no pipe is two sources, as the first would take what the
// second should read, and the record, which is read in blocks, shares its pipe with nothing.
// sources are "-" or names; secrets pairs each key or password file or the record with its
// option's long name. Compares what the names lead to, not their text. Throws UsageError, or
// FileError for a name the system cannot look at.
void refuseSharedInputs(const QStringList& sources,
                        const QList<std::pair<QString, std::optional<QString>>>& secrets);

} // namespace Vexlock::Cli
