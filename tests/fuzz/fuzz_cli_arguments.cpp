// The command line's arguments and its key file. Arguments are the input's pieces between NUL
// bytes: parsing either refuses them with a usage error or gives a result that, written back
// as a command line in its plainest form, parses to the same result. The key file is the
// input itself: reading it gives exactly the bytes before its first line end.

#include "cli/arguments.h"
#include "cli/line_input.h"
#include "fuzz_support.h"
#include "io/byte_file.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

using namespace Vexlock;
using namespace Vexlock::Cli;
using namespace FuzzSupport;

namespace {

const char* commandName(Command command)
{
    switch (command) {
    case Command::Encrypt:
        return "encrypt";
    case Command::Decrypt:
        return "decrypt";
    case Command::Pack:
        return "pack";
    case Command::Unpack:
        return "unpack";
    case Command::List:
        return "list";
    case Command::Help:
    case Command::Version:
        break;
    }
    return nullptr;
}

bool same(const Arguments& a, const Arguments& b)
{
    return a.command == b.command && a.paths == b.paths && a.keyLength == b.keyLength &&
           a.keyOut == b.keyOut && a.keyFile == b.keyFile && a.outputDir == b.outputDir &&
           a.record == b.record && a.passwordFile == b.passwordFile && a.force == b.force &&
           a.quiet == b.quiet;
}

// Options as "--name=value", then the command, then "--" and the paths.
QStringList plainForm(const Arguments& a)
{
    QStringList args;
    const auto add = [&](const char* name, const std::optional<QString>& value) {
        if (value)
            args << QString::fromLatin1(name) + '=' + *value;
    };
    add("--key-length", a.keyLength);
    add("--key-out", a.keyOut);
    add("--key-file", a.keyFile);
    add("--output-dir", a.outputDir);
    add("--record", a.record);
    add("--password-file", a.passwordFile);
    if (a.force)
        args << QStringLiteral("--force");
    if (a.quiet)
        args << QStringLiteral("--quiet");
    args << QString::fromLatin1(commandName(a.command)) << QStringLiteral("--") << a.paths;
    return args;
}

void checkArguments(const std::string& text)
{
    QStringList args;
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = text.find('\0', from);
        args << QString::fromUtf8(text.data() + from,
                                  qsizetype((end == std::string::npos ? text.size() : end) - from));
        if (end == std::string::npos)
            break;
        from = end + 1;
    }
    Arguments parsed;
    try {
        parsed = parseArguments(args);
    } catch (const UsageError&) {
        return;
    }
    if (parsed.command == Command::Help || parsed.command == Command::Version)
        return;
    for (const QString& path : parsed.paths)
        expect(args.contains(path), "a path that was not an argument");
    Arguments again;
    try {
        again = parseArguments(plainForm(parsed));
    } catch (const UsageError&) {
        mismatch("the plain form of an accepted command line is refused");
    }
    expect(same(parsed, again), "the plain form parses to another result");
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
