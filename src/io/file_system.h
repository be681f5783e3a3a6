#pragma once

#include "io/open_file_registry.h"

#include <QByteArray>

#include <fcntl.h>

namespace Vexlock {

// The operations on names in a folder that an output built to be complete or absent is made of,
// on native names. Each returns 0, or -1 with errno set, as the system calls do; none replaces
// what a symbolic link leads to, only the name itself.
//
// Each takes its names in a folder given by a descriptor (openFolder()), so that they stay in
// that folder while it is renamed or moved, or in AT_FDCWD, where a name is a path of its own.

// The folder a native name is in: "." for a bare name, "/" for one at the root.
QByteArray folderOf(const QByteArray& name);

// A descriptor of the folder at name for the operations below: open for reading, so that it can
// be synced and locked, or, for a folder that may be written and searched but not read, a path
// descriptor alone. -1 with errno.
int openFolder(const QByteArray& name);

// The file system (or the kernel) does not know a rename's flag: the caller falls back.
bool renameFlagRefused(int error);

// The identity of what is at name in the folder (the name itself, a link not followed), asked of
// the file system: the kernel's side of a FUSE one may answer from an earlier look, blind to a
// change made through another name (a mirror's folder). 0, or -1 with errno.
int identityAt(int folder, const QByteArray& name, FileId* id);
// The identity of an open file, as identityAt() gives it.
int identityOf(int fd, FileId* id);

// Where the folder and the file being named are there, the file system cannot hold the name
// (its characters): exFAT through FUSE says there is no such file, the kernel's drivers that the
// name is invalid or not in their encoding.
bool nameRefused(int error);

// Puts from at to, replacing whatever file is there.
int renameReplacing(int folder, const QByteArray& from, const QByteArray& to);
// Puts from at to only if nothing is at to: EEXIST otherwise. Without the flag a link and an
// unlink do it; without links either, a look just before the plain rename.
int renameNoReplace(int folder, const QByteArray& from, const QByteArray& to);
// Swaps the files at a and b in one step; fails as renameFlagRefused() tells where the file
// system cannot.
int exchangeNames(int folder, const QByteArray& a, const QByteArray& b);
// A second name for the file at from.
int linkName(int folder, const QByteArray& from, const QByteArray& to);
int unlinkName(int folder, const QByteArray& name);
// A second name of the file at name, hidden in its folder (".vexlock-old-" and letters), or empty
// with errno set.
QByteArray linkAside(int folder, const QByteArray& name);
// A new empty file of its owner alone, hidden in the folder: ".vexlock-", six letters and digits,
// then suffix. Its descriptor, open for reading and writing, and its name in *name; -1 with
// errno.
int createHidden(int folder, QByteArray* name, const QByteArray& suffix = {});

// Puts a folder's entries on the disk, so the renames in it last through a power cut. Returns 0
// or the errno of the call that failed; a file system that does not sync folders needs it not.
// A folder that cannot be opened for reading, or is held as a path descriptor, gives EACCES.
int syncFolder(int folder);
int syncFolder(const QByteArray& folder);
// Puts the entry of name in its folder on the disk: the folder synced, or where it may be written
// but not read (a folder others drop files into), the whole file system through name itself.
// Returns 0 or the errno of the call that failed. name is in folder, a descriptor of it, or in
// the path form a path of its own.
int syncFolderOf(int folder, const QByteArray& name);
int syncFolderOf(const QByteArray& name);

// The same, on names that are paths of their own.
inline int renameReplacing(const QByteArray& from, const QByteArray& to)
{
    return renameReplacing(AT_FDCWD, from, to);
}
inline int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    return renameNoReplace(AT_FDCWD, from, to);
}
inline int exchangeNames(const QByteArray& a, const QByteArray& b)
{
    return exchangeNames(AT_FDCWD, a, b);
}
inline QByteArray linkAside(const QByteArray& name)
{
    return linkAside(AT_FDCWD, name);
}

} // namespace Vexlock
