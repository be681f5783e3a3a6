#pragma once

#include "cli/decrypt.h"
#include "cli/encrypt.h"
#include "cli/help.h"
#include "cli/list.h"
#include "cli/pack.h"
#include "cli/unpack.h"

#include <QByteArrayList>
#include <QStringList>

namespace Vexlock::Cli {

enum ExitStatus
{
    Done = 0,
    StepFailed = 1,
    WrongUsage = 2,
    PasswordRefused = 3,
};

// Every command of the program, declared once for the run; each line read takes it afresh.
struct Commands
{
    Commands();
    EncryptCommand encrypt;
    DecryptCommand decrypt;
    PackCommand pack;
    UnpackCommand unpack;
    ListCommand list;
    HelpCommand help;

    // The commands help tells of, in their order; help itself not among them.
    std::vector<const Command*> work() const;
    Command* find(const QString& word);
};

// Reads the arguments after the program's name: finds the command, parses its options as it
// declares them and has it take their values. Returns the command to run. Throws UsageError.
Command& readCommandLine(const QStringList& args, Commands& commands);

// Runs the command line (the arguments after the program's name, as the system gave them) and
// returns the exit status. Messages go to standard error, keys and listings to standard output;
// every failure is worded here.
int run(const QByteArrayList& args);

} // namespace Vexlock::Cli
