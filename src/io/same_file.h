#pragma once

#include "io/file_error.h"

#include <QList>
#include <QString>

#include <optional>

namespace Vexlock {

// The names of an open descriptor: /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N and
// /proc/PID/fd/N (PID also self or thread-self, and /proc/PID/task/TID/fd/N). Each names a file
// that is open already, which no rename over the name would reach.
bool namesADescriptor(const QString& pathText);

// Whether an output is written where its name leads rather than to a new file renamed over the
// name: a name that leads to a device, a pipe, a socket or a terminal, and a descriptor's name.
// Any other name (one that leads to a regular file, or to nothing yet) is renamed over. A name
// that leads to a folder is neither, and is for the caller to refuse.
bool isWrittenInPlace(const QString& pathText);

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
// lands: its folder, by identity (a folder mounted twice is one), and its name there. A
// character device (a terminal, /dev/null) may be read and written at once, except by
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
