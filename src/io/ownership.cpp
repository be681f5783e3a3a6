#include "io/ownership.h"

#include "io/file_error.h"
#include "io/file_system.h"

#include <QFile>

#include <cerrno>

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

[[noreturn]] void cannotLook(const QByteArray& name)
{
    throw FileError::system(FileOperation::Create, QFile::decodeName(name), errno);
}

// Whether anything is at name; its status in entry.
bool lookAt(const QByteArray& name, struct stat& entry)
{
    if (::lstat(name.constData(), &entry) == 0)
        return true;
    if (errno != ENOENT && errno != ENOTDIR)
        cannotLook(name);
    return false;
}

bool planted(const struct stat& entry, const QByteArray& name)
{
    if (entry.st_uid == ::geteuid())
        return false;
    struct stat folder;
    if (::stat(folderOf(name).constData(), &folder) != 0)
        cannotLook(name);
    return (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) &&
           entry.st_uid != folder.st_uid;
}

} // namespace

Ownership ownershipOfNew(Privacy privacy)
{
    return {privacy == Privacy::OwnerOnly ? mode_t(0600) : mode_t(0666 & ~currentUmask()),
            std::nullopt};
}

Ownership ownershipReplacing(const QByteArray& name, Privacy privacy)
{
    Ownership result = ownershipOfNew(privacy);
    struct stat old;
    if (!lookAt(name, old) || !S_ISREG(old.st_mode) || planted(old, name))
        return result;
    result.owner = std::pair(old.st_uid, old.st_gid);
    if (privacy == Privacy::Shared)
        result.mode = old.st_mode & 0777;
    return result;
}

bool plantedInASharedFolder(const QByteArray& name)
{
    struct stat entry;
    return lookAt(name, entry) && planted(entry, name);
}

} // namespace Vexlock
