#include "io/same_file.h"

#include "io/byte_file.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>

#include <sys/stat.h>

namespace Vexlock {

namespace {

struct Found
{
    std::optional<FileId> id;
    bool device = false;
    bool stream = false; // a pipe or a socket: its bytes are read once
    // Where a renamed output lands: its folder's identity, or where that cannot be looked at
    // its absolute text, and its name there.
    QString folder;
    QString name;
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
    if (file.use != PlannedUse::WriteRenamed)
        return found;
    // A renamed output replaces the name itself: it lands in its folder, whatever the name leads
    // to. Two texts of one folder (a bind mount, a link, /proc/self/cwd) are one folder. A folder
    // the system cannot look at (an I/O error on the way) might be any folder.
    const QFileInfo info(file.pathText);
    struct stat folder;
    if (::stat(ByteFile::nativeName(info.path()).constData(), &folder) == 0)
        found.folder =
            QStringLiteral("%1:%2").arg(quint64(folder.st_dev)).arg(quint64(folder.st_ino));
    else if (errno != ENOENT && errno != ENOTDIR)
        cannotLook(file, errno);
    else
        found.folder = QDir::cleanPath(QDir::current().absoluteFilePath(info.path()));
    found.name = info.fileName();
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

bool namesADescriptor(const QString& pathText)
{
    static const QRegularExpression descriptor(QStringLiteral(
        R"(^/dev/(stdin|stdout|stderr|fd/\d+)$|^/proc/[^/]+/(task/[^/]+/)?fd/\d+$)"));
    return descriptor.match(QDir::cleanPath(QDir::current().absoluteFilePath(pathText))).hasMatch();
}

bool isWrittenInPlace(const QString& pathText)
{
    if (namesADescriptor(pathText))
        return true;
    struct stat st;
    return ::stat(ByteFile::nativeName(pathText).constData(), &st) == 0 && !S_ISREG(st.st_mode) &&
           !S_ISDIR(st.st_mode);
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
            const bool bothRenamed = files[w].use == PlannedUse::WriteRenamed &&
                                     files[o].use == PlannedUse::WriteRenamed;
            const bool samePlace =
                bothRenamed && found[w].folder == found[o].folder && found[w].name == found[o].name;
            // A renamed output never writes into the file its name leads to, but it takes that
            // name from under one written in place there.
            const bool sameStream =
                files[w].descriptor >= 0 && files[w].descriptor == files[o].descriptor;
            if (samePlace || sameStream || (!bothRenamed && sameFile(found[w], found[o], false)))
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
