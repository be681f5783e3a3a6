#include "io/same_file.h"

#include "io/byte_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <sys/stat.h>

namespace Vexlock {

namespace {

struct Found
{
    std::optional<FileId> id;
    bool device = false;
    bool stream = false; // a pipe or a socket: its bytes are read once
    QString place;       // where a name written lands, made absolute; empty for a stream
};

bool isRead(PlannedUse use)
{
    return use == PlannedUse::Read || use == PlannedUse::ReadAlone;
}

[[noreturn]] void cannotLook(const PlannedFile& file, int error)
{
    throw FileError::system(isRead(file.use) ? FileOperation::OpenForReading
                                             : FileOperation::Create,
                            file.pathText, error);
}

// path with every link, "." and ".." resolved; empty where it leads nowhere yet. A path that
// cannot be resolved otherwise (an I/O error on the way) might be any file's. Under /dev and
// /proc a stream's link shows a name (another user's folder, a pipe's) that the kernel does not
// go through: such a name that cannot be resolved stays as given.
QString canonical(const QString& path, const PlannedFile& file)
{
    const std::unique_ptr<char, decltype(&std::free)> resolved(
        ::realpath(ByteFile::nativeName(path).constData(), nullptr), &std::free);
    if (resolved)
        return QFile::decodeName(resolved.get());
    if (errno != ENOENT && errno != ENOTDIR && !isUnderSystemFolders(path))
        cannotLook(file, errno);
    return {};
}

Found look(const PlannedFile& file)
{
    Found found;
    struct stat st;
    const bool exists = file.descriptor >= 0
                            ? ::fstat(file.descriptor, &st) == 0
                            : ::stat(ByteFile::nativeName(file.pathText).constData(), &st) == 0;
    // A name that leads nowhere yet meets nothing; one the system cannot look at might lead to
    // any file, so the step cannot go on as if it met none.
    if (!exists && (file.descriptor >= 0 || (errno != ENOENT && errno != ENOTDIR)))
        cannotLook(file, errno);
    if (exists) {
        found.id = FileId{quint64(st.st_dev), quint64(st.st_ino)};
        found.device = S_ISCHR(st.st_mode);
        found.stream = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
    }
    if (file.descriptor >= 0 || isRead(file.use))
        return found;
    const QFileInfo info(file.pathText);
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(file.pathText));
    if (file.use != PlannedUse::WriteRenamed || isUnderSystemFolders(file.pathText)) {
        const QString resolved = canonical(file.pathText, file);
        found.place = resolved.isEmpty() ? absolute : resolved;
        return found;
    }
    // A renamed output replaces the name itself: it lands in its folder, whatever the name leads
    // to.
    const QString canonicalFolder = canonical(info.path(), file);
    found.place =
        (canonicalFolder.isEmpty() ? QDir::cleanPath(QDir::current().absoluteFilePath(info.path()))
                                   : canonicalFolder) +
        QLatin1Char('/') + info.fileName();
    return found;
}

bool sameFile(const Found& a, const Found& b, bool devicesMeet)
{
    return a.id && b.id && *a.id == *b.id && (devicesMeet || !(a.device && b.device));
}

bool written(PlannedUse use)
{
    return use == PlannedUse::WriteInPlace || use == PlannedUse::WriteRenamed;
}

} // namespace

bool isUnderSystemFolders(const QString& pathText)
{
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(pathText));
    return (absolute.startsWith(QLatin1String("/dev/")) &&
            !absolute.startsWith(QLatin1String("/dev/shm/"))) ||
           absolute.startsWith(QLatin1String("/proc/"));
}

std::optional<SameFile> findSameFile(const QList<PlannedFile>& files)
{
    QList<Found> found;
    for (const PlannedFile& file : files)
        found << look(file);

    for (qsizetype w = 0; w < files.size(); ++w) {
        if (!written(files[w].use))
            continue;
        for (qsizetype r = 0; r < files.size(); ++r)
            if (isRead(files[r].use) && sameFile(found[w], found[r], false))
                return SameFile{w, r};
        for (qsizetype o = 0; o < w; ++o) {
            if (!written(files[o].use))
                continue;
            const bool samePlace = !found[w].place.isEmpty() && found[w].place == found[o].place;
            // A renamed output never writes into the file its name leads to; two in place would.
            const bool bothInPlace = files[w].use == PlannedUse::WriteInPlace &&
                                     files[o].use == PlannedUse::WriteInPlace;
            const bool sameStream =
                files[w].descriptor >= 0 && files[w].descriptor == files[o].descriptor;
            if (samePlace || sameStream || (bothInPlace && sameFile(found[w], found[o], false)))
                return SameFile{w, o};
        }
    }
    for (qsizetype a = 0; a < files.size(); ++a) {
        if (files[a].use != PlannedUse::WriteAlone)
            continue;
        for (qsizetype w = 0; w < files.size(); ++w)
            if (written(files[w].use) && sameFile(found[a], found[w], true))
                return SameFile{a, w};
        for (qsizetype r = 0; r < files.size(); ++r)
            if (isRead(files[r].use) && sameFile(found[a], found[r], false))
                return SameFile{a, r};
    }
    return std::nullopt;
}

std::optional<SameFile> findSharedRead(const QList<PlannedFile>& files)
{
    QList<Found> found;
    for (const PlannedFile& file : files)
        found << look(file);
    for (qsizetype a = 0; a < files.size(); ++a) {
        if (!isRead(files[a].use))
            continue;
        for (qsizetype r = 0; r < a; ++r) {
            if (!isRead(files[r].use) || !sameFile(found[a], found[r], false))
                continue;
            // Two secrets may come from one stream, line after line.
            const qsizetype alone = (files[a].use == PlannedUse::ReadAlone ? 1 : 0) +
                                    (files[r].use == PlannedUse::ReadAlone ? 1 : 0);
            if (alone == 1 || (alone == 0 && found[a].stream))
                return SameFile{a, r};
        }
    }
    return std::nullopt;
}

} // namespace Vexlock
