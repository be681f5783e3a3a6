#pragma once

#include "io/file_error.h"

#include <QByteArray>
#include <QString>

namespace Vexlock {

// The open-file rule between the program's own processes: the desktop starts one window process
// per file it opens, and vexlock-cli is another. Each holds flock() on the regular files it has
// open, shared while reading and exclusive while writing, and never waits for one: a clash fails
// the step. flock() on Linux never meets the fcntl() locks other programs take (an office suite
// locks the documents it has open), so this binds our processes alone. Pipes, devices and
// terminals are shared by nature and never locked.

enum class LockUse
{
    Read,
    Write,
};

// Locks the open regular file fd for use, unless its file system keeps no such locks (ENOLCK,
// EINVAL, EOPNOTSUPP): the step then goes on without. Returns whether a lock was taken. Throws
// FileError for operation on name: BeingWrittenElsewhere or OpenElsewhere when another of our
// processes holds the file, the system's error otherwise.
bool lockForUse(int fd, LockUse use, FileOperation operation, const QString& name);
// Lets go of the lock fd holds (a descriptor shared with another process keeps its lock past our
// copy's close).
void unlock(int fd) noexcept;

// A regular file about to be replaced under its name, kept from being written by another of our
// processes until the hold ends: a file another of them is writing in place is never replaced,
// so that process never reports as written a file that is gone from its folder. A name that is a
// link, or leads nowhere, or to a file we may neither read nor write, holds nothing: the
// replacement cuts no file then. The name is looked up in a folder held by a descriptor, the one
// the rename uses.
class ReplacedFileHold
{
public:
    ReplacedFileHold() = default;
    // name in the folder held by folder. Throws FileError (Replace, BeingWrittenElsewhere) naming
    // pathText.
    ReplacedFileHold(int folder, const QByteArray& name, const QString& pathText);
    ReplacedFileHold(ReplacedFileHold&& other) noexcept;
    ReplacedFileHold& operator=(ReplacedFileHold&& other) noexcept;
    ReplacedFileHold(const ReplacedFileHold&) = delete;
    ReplacedFileHold& operator=(const ReplacedFileHold&) = delete;
    ~ReplacedFileHold();

private:
    int m_fd = -1;
};

} // namespace Vexlock
