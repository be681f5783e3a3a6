#include "cli/line_input.h"

#include "cli/standard_stream.h"
#include "cli/terminal_echo.h"
#include "io/byte_file.h"
#include "io/first_line.h"

#include <cstdio>
#include <map>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vexlock::Cli {

namespace {

// A stream (standard input, a pipe, a socket, a device) read for a secret is read byte by byte,
// so that nothing after the line is taken, and by one reader for the run, so that a second
// secret from it under any name is its next line and a CR LF pair split across the two reads
// stays one line end.
LineReader& streamReader(FileId stream)
{
    static std::map<FileId, LineReader> readers;
    return readers
        .try_emplace(stream, LongestSecret, LineReader::Overlong::Fail,
                     LineReader::Reading::ByteByByte)
        .first->second;
}

QByteArray readLine(LineReader& reader, ByteFile& file, bool* foundNothing)
{
    QByteArray line = reader.read(file);
    file.close();
    if (foundNothing)
        *foundNothing = reader.foundNothing();
    return line;
}

struct Descriptor
{
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

} // namespace

QByteArray readFirstLine(const QString& pathText, const QString& prompt, bool* foundNothing)
{
    if (isStandardStream(pathText)) {
        ByteFile file = ByteFile::standardInput(pathText);
        std::optional<EchoOff> echoOff;
        if (isTerminal(STDIN_FILENO)) {
            echoOff.emplace(STDIN_FILENO);
            if (!prompt.isEmpty())
                std::fprintf(stderr, "%s ", qPrintable(prompt));
        }
        return readLine(streamReader(file.id()), file, foundNothing);
    }
    ByteFile file = ByteFile::openForReading(pathText);
    if (!file.isRegular()) {
        // A terminal named (/dev/tty) is asked as standard input is: with the prompt, no echo.
        std::optional<Descriptor> terminal;
        std::optional<EchoOff> echoOff;
        struct stat st;
        const QByteArray name = ByteFile::nativeName(pathText);
        if (::stat(name.constData(), &st) == 0 && S_ISCHR(st.st_mode))
            terminal.emplace(
                ::open(name.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (terminal && isTerminal(terminal->fd)) {
            echoOff.emplace(terminal->fd);
            if (!prompt.isEmpty())
                std::fprintf(stderr, "%s ", qPrintable(prompt));
        }
        return readLine(streamReader(file.id()), file, foundNothing);
    }
    LineReader reader(LongestSecret, LineReader::Overlong::Fail);
    return readLine(reader, file, foundNothing);
}

} // namespace Vexlock::Cli
