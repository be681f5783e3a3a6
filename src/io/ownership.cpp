/*
 * Works out the mode and owner that a created or replacing file gets. The umask is read once and
 * kept; lookAt() uses fstatat() without following links, so a link at the name is judged as
 * itself. planted() checks the folder through its descriptor, or through folderOf() for AT_FDCWD
 * paths.
 */
#include "io/ownership.h"

#include "io/file_error.h"
#include "io/file_system.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vexlock {

namespace {

mode_t currentUmask()
{
    // umask() reads the mask only by setting it, so 077 is set and the old mask is put back at
    // once; later changes to the mask are not seen.
    static const mode_t mask = [] {
        const mode_t m = ::umask(077);
        ::umask(m);
        return m;
    }();
    return mask;
}

[[noreturn]] void cannotLook(const QByteArray& name)
{
    throw FileError::system(FileOperation::Create, QFile::decodeName(name), errno);
}

// Whether anything is at name in folder; its status in entry.
bool lookAt(int folder, const QByteArray& name, struct stat& entry)
{
    if (::fstatat(folder, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (errno != ENOENT && errno != ENOTDIR)
        cannotLook(name);
    return false;
}

bool planted(const struct stat& entry, int folder, const QByteArray& name)
{
    if (entry.st_uid == ::geteuid())
        return false;
    struct stat st;
    const int rc =
        folder == AT_FDCWD ? ::stat(folderOf(name).constData(), &st) : ::fstat(folder, &st);
    if (rc != 0)
        cannotLook(name);
    // Both bits are needed: /tmp at 1777 counts, while a folder at 0777 without the sticky bit
    // does not.
    return (st.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) && entry.st_uid != st.st_uid;
}

} // namespace

Ownership ownershipOfNew(Privacy privacy)
{
    // With umask 022, a shared file gets 0666 & ~022 = 0644.
    return {privacy == Privacy::OwnerOnly ? mode_t(0600) : mode_t(0666 & ~currentUmask()),
            std::nullopt};
}

Ownership ownershipReplacing(int folder, const QByteArray& name, Privacy privacy)
{
    Ownership result = ownershipOfNew(privacy);
    struct stat old;
    if (!lookAt(folder, name, old) || !S_ISREG(old.st_mode) || planted(old, folder, name))
        return result;
    result.owner = std::pair(old.st_uid, old.st_gid);
    if (privacy == Privacy::Shared)
        result.mode = old.st_mode & 0777;
    return result;
}

Ownership ownershipReplacing(const QByteArray& name, Privacy privacy)
{
    return ownershipReplacing(AT_FDCWD, name, privacy);
}

bool plantedInASharedFolder(const QByteArray& name)
{
    struct stat entry;
    return lookAt(AT_FDCWD, name, entry) && planted(entry, AT_FDCWD, name);
}

} // namespace Vexlock
