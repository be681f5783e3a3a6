#include "cli/standard_output.h"

#include "cli/failure.h"
#include "io/byte_file.h"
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
    try {
        ByteFile out = ByteFile::standardOutputUnheld(QStringLiteral("-"));
        out.write(bytes.constData(), bytes.size());
        out.close();
    } catch (const FileError& e) {
        throw StepFailure(StepProblem::File, e);
    }
}

} // namespace Vexlock::Cli
