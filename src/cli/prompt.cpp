#include "cli/prompt.h"

#include "cli/arguments.h"
#include "cli/line_input.h"
#include "io/byte_file.h"
#include "io/first_line.h"

#include <cerrno>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace Vexlock::Cli {

namespace {

// Puts the terminal's settings back on every way out of the prompt.
class EchoOff
{
public:
    explicit EchoOff(int fd) : m_fd(fd)
    {
        m_active = ::tcgetattr(fd, &m_saved) == 0;
        if (!m_active)
            return;
        termios quiet = m_saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= tcflag_t(ECHONL);
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    ~EchoOff()
    {
        if (m_active)
            ::tcsetattr(m_fd, TCSAFLUSH, &m_saved);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int m_fd;
    termios m_saved{};
    bool m_active = false;
};

} // namespace

bool isTerminal(int fd)
{
    return ::isatty(fd) == 1;
}

QByteArray askWithoutEcho(const QString& prompt)
{
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw UsageError(QStringLiteral("%1 не у кого спросить: нет терминала")
                             .arg(prompt.chopped(1).toLower())
                             .toStdString());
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
