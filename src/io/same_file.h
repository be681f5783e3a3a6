#pragma once

#include "io/file_error.h"

#include <QList>
#include <QString>

#include <optional>

namespace Vexlock {

// Names of streams and devices (/dev/stdout, /proc/self/fd/1), written where they lead and never
// replaced. /dev/shm is a memory file system for ordinary files.
bool isUnderSystemFolders(const QString& pathText);

// How a step will use a file it names.
enum class PlannedUse
{
    Read,
    ReadAlone,    // read, and the step reads nothing else from it: a key or a password file
    WriteInPlace, // written where it is: a device, a pipe, a standard stream
    WriteRenamed, // written to a new file beside the name, renamed over it at the end
    WriteAlone,   // written in place, and what it carries must meet no other file of the step
};

// A file a step is about to read or write: a path text, or a standard stream's descriptor.
struct PlannedFile
{
    QString pathText;
    int descriptor = -1; // a standard stream, in place of pathText
    PlannedUse use = PlannedUse::Read;
};

// Two planned files that are one file: the file written (for reads, the later one), and the one
// read or written that it is.
struct SameFile
{
    qsizetype written;
    qsizetype other;
};

// The names' side of the rule the open-file registry keeps as files are opened: a step never
// writes a file it reads, and never writes one file twice, under any names. An output renamed
// into place never opens its name, so the registry cannot see it; this looks, before the step
// opens anything, at what each name leads to now (links followed) and at where a renamed output
// lands. A character device (a terminal, /dev/null) may be read and written at once, except by
// a file written alone. Names that lead nowhere yet (no such file, or a folder on the way that is
// none) meet nothing; a name the system cannot look at (a folder on the way that may not be
// searched, a loop of links, an I/O error) might lead to any file, and throws FileError naming
// it. Returns the first clash, the files written taken in order, then those read.
std::optional<SameFile> findSameFile(const QList<PlannedFile>& files);

// The reads' side, looked at before anything is read: a file read alone (a key, a password) is
// none of the files read for their data, and a pipe or a socket is read for its data once, as
// what one read takes the other never sees. Character devices meet freely, and two files read
// alone may be one stream, line after line. Names are looked at as findSameFile() looks at them.
// Returns the first clash: the later file as written, the one before it as other.
std::optional<SameFile> findSharedRead(const QList<PlannedFile>& files);

} // namespace Vexlock
