#include "cli/line_input.h"

#include "cli/language.h"
#include "cli/prompt.h"
#include "io/byte_file.h"
#include "io/first_line.h"

#include <cstdio>
#include <optional>

#include <unistd.h>

namespace Vexlock::Cli {

QByteArray readFirstLine(const QString& pathText, const QString& prompt, bool* foundNothing)
{
    if (isStandardStream(pathText)) {
        // Byte by byte, so that nothing after the line is taken from a shared standard input;
        // one reader for the run keeps a CR LF pair split across two calls one line end.
        static LineReader standardInput(LongestSecret, LineReader::Overlong::Fail,
                                        LineReader::Reading::ByteByByte);
        ByteFile file = ByteFile::standardInput(pathText);
        std::optional<EchoOff> echoOff;
        if (isTerminal(STDIN_FILENO)) {
            echoOff.emplace(STDIN_FILENO);
            if (!prompt.isEmpty())
                std::fprintf(stderr, "%s ", qPrintable(prompt));
        }
        QByteArray line = standardInput.read(file);
        file.close();
        if (foundNothing)
            *foundNothing = standardInput.foundNothing();
        return line;
    }
    ByteFile file = ByteFile::openForReading(pathText);
    LineReader reader(LongestSecret, LineReader::Overlong::Fail);
    QByteArray line = reader.read(file);
    file.close();
    if (foundNothing)
        *foundNothing = reader.foundNothing();
    return line;
}

} // namespace Vexlock::Cli
