#include "cli/messages.h"

#include "cli/arguments.h"
#include "cli/language.h"
#include "io/file_error.h"
#include "password/password_record.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Vexlock::Cli {

namespace {

bool isOutput(FileOperation operation)
{
    return operation == FileOperation::OpenForWriting || operation == FileOperation::Create ||
           operation == FileOperation::Write;
}

QString operationText(FileOperation operation)
{
    switch (operation) {
    case FileOperation::OpenForReading:
        return Tr::tr("cannot open for reading");
    case FileOperation::OpenForWriting:
        return Tr::tr("cannot open for writing");
    case FileOperation::Create:
        return Tr::tr("cannot create");
    case FileOperation::Read:
        return Tr::tr("read error");
    case FileOperation::Write:
        return Tr::tr("write error");
    case FileOperation::Wait:
        return Tr::tr("error while waiting");
    case FileOperation::Close:
        return Tr::tr("error while closing");
    }
    return {};
}

QString problemText(const FileError& e)
{
    switch (e.problem()) {
    case FileProblem::System:
        return reasonText(e.error());
    case FileProblem::BeingWritten:
        return Tr::tr("the file is being written");
    case FileProblem::InUse:
        return Tr::tr("the file is open already");
    case FileProblem::SameAsSource:
        return Tr::tr("it is the same file as the source");
    case FileProblem::NotRegular:
        return Tr::tr("a regular file is needed, not a pipe or a device");
    case FileProblem::EndedEarly:
        return Tr::tr("the file ended sooner than expected");
    case FileProblem::ChangedSinceScan:
        return Tr::tr("the archive changed after it was scanned");
    case FileProblem::LineTooLong:
        return Tr::tr("the first line is too long");
    case FileProblem::Closed:
        return Tr::tr("the file was closed by an earlier error");
    }
    return {};
}

} // namespace

QString reasonText(int error)
{
    // The common reasons in the user's language even where the system has no translation of its
    // own; the rest as the system words them.
    switch (error) {
    case ENOENT:
        return Tr::tr("no such file or folder");
    case EACCES:
    case EPERM:
        return Tr::tr("permission denied");
    case ENOSPC:
        return Tr::tr("no space left on the device");
    case EDQUOT:
        return Tr::tr("disk quota exceeded");
    case EFBIG:
        return Tr::tr("file too large");
    case EISDIR:
        return Tr::tr("is a folder");
    case ENOTDIR:
        return Tr::tr("not a folder");
    case EPIPE:
        return Tr::tr("the reading end of the pipe was closed");
    case EROFS:
        return Tr::tr("read-only file system");
    case ENAMETOOLONG:
        return Tr::tr("file name too long");
    case EEXIST:
        return Tr::tr("the file exists");
    case EIO:
        return Tr::tr("input/output error");
    case EINVAL:
        return Tr::tr("invalid argument");
    case ELOOP:
        return Tr::tr("too many levels of symbolic links");
    case EMFILE:
    case ENFILE:
        return Tr::tr("too many open files");
    case ENXIO:
        return Tr::tr("no such device");
    case EBADF:
        return Tr::tr("bad file descriptor");
    }
    return QString::fromLocal8Bit(std::strerror(error));
}

QString shownName(const QString& path, bool output)
{
    if (isStandardStream(path))
        return output ? Tr::tr("standard output") : Tr::tr("standard input");
    return Tr::tr("'%1'").arg(QString(path).replace(QChar(0), QStringLiteral("\\0")));
}

QString describeProblem(const FileError& e)
{
    return operationText(e.operation()) + QStringLiteral(": ") + problemText(e);
}

QString describe(const FileError& e)
{
    const QString what = describeProblem(e);
    if (e.name().isEmpty())
        return what;
    return shownName(e.name(), isOutput(e.operation())) + QStringLiteral(": ") + what;
}

QString describe(const PasswordRecordError& e)
{
    if (e.cause())
        return Tr::tr("password record: %1").arg(describe(*e.cause()));
    return Tr::tr("password record %1: %2").arg(shownName(e.path()), reasonText(e.error()));
}

void printError(const QString& message)
{
    std::fprintf(stderr, "vexlock-cli: %s\n", qPrintable(message));
}

} // namespace Vexlock::Cli
