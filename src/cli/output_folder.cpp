/*
 * Opens the folder that an output path names, and shares it. A static map of weak pointers, keyed
 * by the path's folder prefix, gives every output in one folder the same open descriptor and
 * device/inode identity. The descriptor is closed when the last holder lets go.
 */
#include "cli/output_folder.h"

#include "io/byte_file.h"
#include "io/file_system.h"

#include <QFile>

#include <cerrno>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vexlock::Cli {

std::shared_ptr<const OutputFolder> OutputFolder::of(const QString& path)
{
    static std::map<QString, std::weak_ptr<const OutputFolder>> open;
    // For example "a/b.txt" gives "a/", and a bare "b.txt" gives "" (lastIndexOf is -1), which is
    // opened as ".".
    const QString prefix = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (const std::shared_ptr<const OutputFolder> folder = open[prefix].lock())
        return folder;
    std::erase_if(open, [](const auto& entry) { return entry.second.expired(); });

    const int fd =
        openFolder(ByteFile::nativeName(prefix.isEmpty() ? QStringLiteral(".") : prefix));
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        // errno is saved across close, so the caller sees the error from the open or fstat.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        errno = error;
        return {};
    }
    const std::shared_ptr<const OutputFolder> folder(
        new OutputFolder(prefix, fd, FileId{quint64(st.st_dev), quint64(st.st_ino)}));
    open[prefix] = folder;
    return folder;
}

OutputFolder::OutputFolder(QString prefix, int fd, FileId id)
    : m_prefix(std::move(prefix)), m_fd(fd), m_id(id)
{
}

OutputFolder::~OutputFolder()
{
    ::close(m_fd);
}

QString OutputFolder::textOf(const QByteArray& name) const
{
    return m_prefix + QFile::decodeName(name);
}

} // namespace Vexlock::Cli
