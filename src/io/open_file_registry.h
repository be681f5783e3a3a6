#pragma once

#include <QtGlobal>

namespace Vexlock {

// Identity of a file on disk, whatever path text names it.
struct FileId
{
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
    friend auto operator<=>(const FileId&, const FileId&) = default;
};

// The files this process holds open, by identity: a file held for writing is held by nobody
// else, and a file held for reading is not written. So a step never empties a file that is
// being read and never reads one that is being written, under whatever name.
namespace OpenFiles {

// Counts one more reader; false when the file is held for writing.
bool addReader(FileId id);
// Counts the one writer; false when the file is held open at all.
bool addWriter(FileId id);
void removeReader(FileId id);
void removeWriter(FileId id);

} // namespace OpenFiles

} // namespace Vexlock
