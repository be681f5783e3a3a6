/*
 * Names files for messages, "-" as a standard stream and any other path shell-quoted, and prints
 * errors to standard error after the program's name.
 */
#include "cli/terminal_text.h"

#include "cli/language.h"
#include "cli/standard_stream.h"
#include "wording/terminal_text.h"

#include <cstdio>

namespace Vexlock::Cli {

QString shownName(const QString& path, bool output)
{
    if (isStandardStream(path))
        return output ? Tr::tr("standard output") : Tr::tr("standard input");
    return TerminalText::shellQuoted(path);
}

void printError(const QString& message)
{
    std::fprintf(stderr, "vexlock-cli: %s\n", qPrintable(message));
}

} // namespace Vexlock::Cli
