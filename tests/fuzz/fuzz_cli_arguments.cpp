// The command line's arguments and its key file. Arguments are the input's pieces between NUL
// bytes: reading them either refuses them with a usage error or gives a command that, its line
// written back in its plainest form, reads to the same command, paths and options. The key file is
// the input itself: reading it gives exactly the bytes before its first line end.

#include "cli/command_line.h"
#include "cli/failure.h"
#include "cli/line_input.h"
#include "fuzz_support.h"
#include "io/byte_file.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>

using namespace Vexlock;
using namespace Vexlock::Cli;
using namespace FuzzSupport;

namespace {

// Options as "--name=value" (a switch bare), then the command, then "--" and the paths.
QStringList plainForm(const Command& command)
{
    QStringList args;
    const ParsedLine& line = command.taken();
    for (auto it = line.options.begin(); it != line.options.end(); ++it) {
        bool takesValue = false;
        for (const QCommandLineOption* option : command.options())
            if (option->names().constLast() == it.key())
                takesValue = !option->valueName().isEmpty();
        args << QStringLiteral("--") + it.key() + (takesValue ? QLatin1Char('=') + *it : QString());
    }
    return args << command.word() << QStringLiteral("--") << line.paths;
}

void checkArguments(const std::string& text)
{
    QStringList args;
    args.reserve(qsizetype(std::count(text.begin(), text.end(), '\0')) + 1);
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = text.find('\0', from);
        args << QString::fromUtf8(text.data() + from,
                                  qsizetype((end == std::string::npos ? text.size() : end) - from));
        if (end == std::string::npos)
            break;
        from = end + 1;
    }
    // Declared once for the run, as the program declares them; each line is taken afresh.
    static Commands commands;
    const Command* parsed = nullptr;
    try {
        parsed = &readCommandLine(args, commands);
    } catch (const UsageError&) {
        return;
    }
    if (parsed == &commands.help)
        return;
    for (const QString& path : parsed->taken().paths)
        expect(args.contains(path), "a path that was not an argument");
    static Commands again;
    const Command* reparsed = nullptr;
    try {
        reparsed = &readCommandLine(plainForm(*parsed), again);
    } catch (const UsageError&) {
        mismatch("the plain form of an accepted command line is refused");
    }
    expect(reparsed->word() == parsed->word() && reparsed->taken().paths == parsed->taken().paths &&
               reparsed->taken().options == parsed->taken().options,
           "the plain form parses to another result");
}

void checkKeyFile(const std::string& bytes)
{
    static const QString path = scratchPath("key");
    writeWhole(path, bytes);
    const std::string line = bytes.substr(0, bytes.find_first_of("\r\n"));
    const QByteArray read = readFirstLine(path);
    expect(read.toStdString() == line, "key file line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const bool keyFile = input.ConsumeBool();
    const std::string rest = input.ConsumeRemainingBytesAsString();
    if (keyFile)
        checkKeyFile(rest);
    else
        checkArguments(rest);
    return 0;
}
