/*
 * Reads one line of a key or password in one of three ways: from a named file in blocks, from
 * standard input byte by byte through one shared LineReader, or from the controlling terminal with
 * echo off. A line ends at CR or LF and holds at most LongestLine bytes. The shared reader
 * remembers a CR across calls, so a CRLF counts as one line end and the next call starts on the
 * following line.
 */
#include "cli/terminal.h"

#include "cli/arguments.h"
#include "io/byte_file.h"
#include "io/event_pump.h"

#include <cerrno>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace Vexlock::Cli {

namespace {

// No key or password is longer; the limit keeps an endless device from stalling the read.
constexpr qsizetype LongestLine = 64 * 1024;

[[noreturn]] void lineTooLong(const QString& pathText)
{
    throw FileError(QStringLiteral("«%1»: первая строка длиннее %2 байт")
                        .arg(pathText)
                        .arg(LongestLine)
                        .toStdString());
}

// Byte by byte, so that nothing after the line is taken from a shared standard input.
class LineReader
{
public:
    // Returns false at the end of the input.
    bool next(int fd, char& c, const QString& pathText)
    {
        for (;;) {
            // On EINTR the read is retried unless the steps were aborted, as the stop handler
            // does, so a stop signal ends a wait at the keyboard.
            const ssize_t n = ::read(fd, &c, 1);
            if (n == 1)
                return true;
            if (n == 0)
                return false;
            if (errno != EINTR)
                throw FileError(QStringLiteral("«%1»: ошибка чтения: %2")
                                    .arg(pathText, qt_error_string(errno))
                                    .toStdString());
            if (EventPump::stepsAborted())
                throw StepAborted();
        }
    }

    QByteArray line(int fd, const QString& pathText)
    {
        QByteArray line;
        char c;
        while (next(fd, c, pathText)) {
            // With input "abc\r\ndef\n", the first call returns abc and sets m_afterCr. The next
            // call meets the LF while the line is still empty, skips it and returns def.
            if (c == '\n' && m_afterCr && line.isEmpty()) {
                m_afterCr = false;
                continue;
            }
            m_afterCr = c == '\r';
            if (c == '\r' || c == '\n')
                return line;
            // The length is checked before appending, so a line of exactly LongestLine bytes
            // passes and one more byte throws.
            if (line.size() >= LongestLine)
                lineTooLong(pathText);
            line.append(c);
        }
        return line;
    }

private:
    bool m_afterCr = false;
};

// One reader serves every line of standard input, so its CR state carries from call to call.
LineReader s_standardInput;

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
        // ECHONL still echoes the Enter key, so the cursor moves on while the answer stays hidden;
        // TCSAFLUSH also drops anything typed before the prompt appeared.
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
    // The message drops the prompt's last character and lowercases the rest.
    if (fd < 0)
        throw UsageError(QStringLiteral("%1 не у кого спросить: нет терминала")
                             .arg(prompt.chopped(1).toLower())
                             .toStdString());
    // closer is declared before echoOff, so the terminal settings are restored before the
    // descriptor is closed.
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    // Echo goes off before the prompt shows, so nothing typed in answer is ever echoed.
    EchoOff echoOff(fd);
    const QByteArray text = (prompt + QLatin1Char(' ')).toUtf8();
    if (::write(fd, text.constData(), size_t(text.size())) < 0)
        throw FileError(QStringLiteral("терминал: %1").arg(qt_error_string(errno)).toStdString());
    // A fresh reader, so no CR state passes between the terminal and standard input.
    LineReader reader;
    return reader.line(fd, QStringLiteral("/dev/tty"));
}

QByteArray readFirstLine(const QString& pathText)
{
    if (isStandardStream(pathText))
        return s_standardInput.line(STDIN_FILENO, QStringLiteral("стандартный ввод"));
    ByteFile file = ByteFile::openForReading(pathText);
    QByteArray line;
    char block[4096];
    for (;;) {
        const qsizetype n = file.read(block, sizeof block);
        if (n == 0)
            break;
        const QByteArrayView piece(block, n);
        const qsizetype end = [&] {
            for (qsizetype i = 0; i < n; ++i)
                if (piece[i] == '\r' || piece[i] == '\n')
                    return i;
            return n;
        }();
        line.append(block, end);
        // The length is checked after appending, so, as on standard input, a line of exactly
        // LongestLine bytes passes.
        if (line.size() > LongestLine)
            lineTooLong(pathText);
        if (end < n)
            break;
    }
    file.close();
    return line;
}

} // namespace Vexlock::Cli
