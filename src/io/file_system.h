#pragma once

#include <QByteArray>

namespace Vexlock {

// The operations on names in a folder that an output built to be complete or absent is made of,
// on native names. Each returns 0, or -1 with errno set, as the system calls do; none replaces
// what a symbolic link leads to, only the name itself.

// The folder a native name is in: "." for a bare name, "/" for one at the root.
QByteArray folderOf(const QByteArray& name);

// The file system (or the kernel) does not know a rename's flag: the caller falls back.
bool renameFlagRefused(int error);

// Puts from at to, replacing whatever file is there.
int renameReplacing(const QByteArray& from, const QByteArray& to);
// Puts from at to only if nothing is at to: EEXIST otherwise. Without the flag a link and an
// unlink do it; without links either, a look just before the plain rename.
int renameNoReplace(const QByteArray& from, const QByteArray& to);
// Swaps the files at a and b in one step; fails as renameFlagRefused() tells where the file
// system cannot.
int exchangeNames(const QByteArray& a, const QByteArray& b);
// A second name of the file at name, hidden in its folder (".vexlock-old-" and letters), or empty
// with errno set.
QByteArray linkAside(const QByteArray& name);

// Puts a folder's entries on the disk, so the renames in it last through a power cut. Returns 0
// or the errno of the call that failed; a file system that does not sync folders needs it not.
int syncFolder(const QByteArray& folder);
// Puts the entry of name in its folder on the disk: the folder synced, or where it may be written
// but not read (a folder others drop files into), the whole file system through name itself.
// Returns 0 or the errno of the call that failed.
int syncFolderOf(const QByteArray& name);

} // namespace Vexlock
