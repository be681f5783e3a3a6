#include "cli/streams.h"

#include "cli/failure.h"
#include "cli/language.h"
#include "cli/stop_signals.h"

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace Vexlock::Cli {

ByteFile openSource(const QString& path)
{
    try {
        if (isStandardStream(path))
            return ByteFile::standardInput(path);
        return ByteFile::openForReading(path);
    } catch (const FileError& e) {
        throw StepFailure(StepProblem::File, e);
    }
}

qint64 sizeToRead(const QString& path)
{
    struct stat st;
    if (isStandardStream(path)) {
        if (::fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode))
            return -1;
        const off_t offset = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
        return offset < 0 ? -1 : std::max<qint64>(0, st.st_size - offset);
    }
    if (::stat(ByteFile::nativeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return qint64(st.st_size);
}

void writeStandardOutput(const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size_t(left));
        if (n < 0 && errno == EINTR) {
            throwIfStopped();
            continue;
        }
        if (n <= 0)
            throw StepFailure(StepProblem::File,
                              FileError::system(FileOperation::Write, QStringLiteral("-"),
                                                n < 0 ? errno : ENOSPC));
        data += n;
        left -= n;
    }
}

} // namespace Vexlock::Cli
