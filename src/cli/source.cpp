/*
 * Opens a source by name or as standard input, and tells how many bytes it still holds when that
 * can be known.
 */
#include "cli/source.h"

#include "cli/failure.h"
#include "cli/standard_stream.h"

#include <algorithm>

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
        // A FileError reaches callers as a StepFailure of kind File.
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
        // Counts from standard input's current offset: a 1000-byte file already read to 300 gives
        // 700, and an offset past the end gives 0.
        return offset < 0 ? -1 : std::max<qint64>(0, st.st_size - offset);
    }
    if (::stat(ByteFile::nativeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return qint64(st.st_size);
}

} // namespace Vexlock::Cli
