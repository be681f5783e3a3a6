#include "cli/standard_output.h"

#include "cli/failure.h"
#include "cli/stop_signals.h"
#include "io/process_setup.h"

#include <cerrno>

#include <unistd.h>

namespace Vexlock::Cli {

void writeStandardOutput(const QByteArray& bytes)
{
    // A stream closed at start is on the null device, which would take the bytes and lose them.
    if (!standardStreamWasOpen(STDOUT_FILENO))
        throw StepFailure(StepProblem::File,
                          FileError::system(FileOperation::Write, QStringLiteral("-"), EBADF));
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
