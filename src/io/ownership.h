#pragma once

#include <QByteArray>

#include <optional>
#include <utility>

#include <sys/types.h>

namespace Vexlock {

// Who may read a new file.
enum class Privacy
{
    Shared,   // as the user's umask lets a new file be read
    OwnerOnly // its owner alone: a key, the seeded password record
};

// The permission bits, the owner and the group a new file, or a new version of one, gets.
struct Ownership
{
    mode_t mode;
    // Those of the file replaced; none: the new file stays its creator's.
    std::optional<std::pair<uid_t, gid_t>> owner;
};

// A file at a new name: the mode a new file gets under the umask, or 0600.
Ownership ownershipOfNew(Privacy privacy);

// The new version of the regular file at name (the name itself: a link is replaced, not
// followed): its owner and group, and for a shared file its permission bits (0777: set-user-ID,
// set-group-ID and sticky are dropped), so a private file stays private and a user's file stays
// theirs when root replaces it. In a folder anyone may write to and only owners may clean
// (sticky, as /tmp) a file of neither this user nor the folder's owner hands on nothing: as the
// kernel's protected_regular treats opening it, it may be anyone's, and the new bytes must not go
// to whoever planted the name. Anything else at name (nothing, a link, a folder) gets
// ownershipOfNew(). A name or folder the system cannot look at (an I/O error) might hold a
// private file: throws FileError (Create) naming it, rather than hand on a new file's mode. name
// is in folder, a descriptor of it, or in AT_FDCWD a path of its own.
Ownership ownershipReplacing(int folder, const QByteArray& name, Privacy privacy);
Ownership ownershipReplacing(const QByteArray& name, Privacy privacy);

// Whether the entry at name itself (a link is not followed) is in a sticky folder anyone may
// write to, and neither this user's nor the folder owner's: anyone may have put it there. Nothing
// at name is planted by no one. Throws FileError as ownershipReplacing() does.
bool plantedInASharedFolder(const QByteArray& name);

} // namespace Vexlock
