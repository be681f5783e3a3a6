#include "cli/prompt.h"

#include "cli/line_input.h"
#include "cli/terminal_echo.h"
#include "io/byte_file.h"
#include "io/first_line.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace Vexlock::Cli {

QByteArray askWithoutEcho(const QString& prompt)
{
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw NoTerminal();
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    // Echo goes off before the prompt shows, so nothing typed in answer is ever echoed.
    EchoOff echoOff(fd);
    const QByteArray text = (prompt + QLatin1Char(' ')).toUtf8();
    if (::write(fd, text.constData(), size_t(text.size())) < 0)
        throw FileError::system(FileOperation::Write, QStringLiteral("/dev/tty"), errno);
    ByteFile terminal = ByteFile::openForReading(QStringLiteral("/dev/tty"));
    // Byte by byte: what is typed after the line is not the answer's.
    return LineReader(LongestSecret, LineReader::Overlong::Fail, LineReader::Reading::ByteByByte)
        .read(terminal);
}

} // namespace Vexlock::Cli
