#include "io/ownership.h"

#include "io/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vexlock {

namespace {

mode_t currentUmask()
{
    static const mode_t mask = [] {
        const mode_t m = ::umask(077);
        ::umask(m);
        return m;
    }();
    return mask;
}

bool plantedInASharedFolder(const struct stat& old, int folder, const QByteArray& name)
{
    if (old.st_uid == ::geteuid())
        return false;
    struct stat st;
    const int rc =
        folder == AT_FDCWD ? ::stat(folderOf(name).constData(), &st) : ::fstat(folder, &st);
    return rc == 0 && (st.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) &&
           old.st_uid != st.st_uid;
}

} // namespace

Ownership ownershipOfNew(Privacy privacy)
{
    return {privacy == Privacy::OwnerOnly ? mode_t(0600) : mode_t(0666 & ~currentUmask()),
            std::nullopt};
}

Ownership ownershipReplacing(int folder, const QByteArray& name, Privacy privacy)
{
    Ownership result = ownershipOfNew(privacy);
    struct stat old;
    if (::fstatat(folder, name.constData(), &old, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(old.st_mode) || plantedInASharedFolder(old, folder, name))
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

} // namespace Vexlock
