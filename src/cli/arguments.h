#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace Vexlock::Cli {

// The command line is wrong: exit status 2.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class Command
{
    Help,
    Version,
    Encrypt,
    Decrypt,
    Pack,
    Unpack,
    List,
};

struct Arguments
{
    Command command = Command::Help;
    QStringList paths; // the positional arguments after the command
    std::optional<QString> keyLength;
    std::optional<QString> keyOut;
    std::optional<QString> keyFile;
    std::optional<QString> outputDir;
    std::optional<QString> record;
    std::optional<QString> passwordFile;
    bool force = false;
    bool quiet = false;
    // Help about one command ("help encrypt", "encrypt --help").
    std::optional<Command> helpFor;
};

// "-" as a path: standard input or output.
inline bool isStandardStream(const QString& path)
{
    return path == QLatin1String("-");
}

// Reads and checks the arguments after the program's name; throws UsageError.
Arguments parseArguments(const QStringList& args);

// A key length as the command line takes it: a whole number from 3 to 200.
bool isKeyLength(const QString& text);
constexpr int DefaultKeyLength = 6;

// The overview, or one command's usage and options.
QString helpText(std::optional<Command> command = std::nullopt);
QString versionText();

} // namespace Vexlock::Cli
