#pragma once

#include <QStringList>

namespace Vexlock::Cli {

enum ExitStatus
{
    Done = 0,
    StepFailed = 1,
    WrongUsage = 2,
    PasswordRefused = 3,
};

// Runs the command line (the arguments after the program's name) and returns the exit status.
// Messages go to standard error, keys and listings to standard output.
int run(const QStringList& args);

} // namespace Vexlock::Cli
