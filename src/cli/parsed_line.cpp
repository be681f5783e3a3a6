/*
 * Reads options and paths out of a parsed command line. Options are looked up by their last name,
 * and an empty file name, or "-" where it is not allowed, is refused with a UsageError.
 */
#include "cli/parsed_line.h"

#include "cli/failure.h"
#include "cli/standard_stream.h"

namespace Vexlock::Cli {

bool ParsedLine::isSet(const QCommandLineOption& option) const
{
    // names() lists the names in the order given, so the last is the long one, for example "force"
    // for {"f", "force"}, matching how the options map is keyed.
    return options.contains(option.names().constLast());
}

std::optional<QString> ParsedLine::value(const QCommandLineOption& option) const
{
    const auto it = options.find(option.names().constLast());
    if (it == options.end())
        return std::nullopt;
    return *it;
}

std::optional<QString> ParsedLine::fileName(const QCommandLineOption& option,
                                            bool standardStream) const
{
    std::optional<QString> name = value(option);
    // An empty file name is none.
    if (name && name->isEmpty())
        throw UsageError(UsageProblem::OptionNeedsValue, option.names().constLast());
    if (name && !standardStream && isStandardStream(*name))
        throw UsageError(UsageProblem::StandardStreamRefused);
    return name;
}

const QStringList& ParsedLine::files() const
{
    // Nothing could open it, and a message would name nothing.
    if (paths.contains(QString()))
        throw UsageError(UsageProblem::EmptyName);
    return paths;
}

} // namespace Vexlock::Cli
