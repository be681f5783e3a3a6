#include "cli/command_line.h"

#include "cli/failure.h"
#include "cli/language.h"
#include "cli/messages.h"
#include "cli/progress.h"
#include "cli/stop_signals.h"
#include "cli/terminal_text.h"
#include "io/event_pump.h"

#include <QByteArrayView>

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace Vexlock::Cli {

namespace {

// Whether an argument that begins with "-" is an option of some command that takes the next
// argument as its value: "--key-out", or a short name after a single dash.
bool takesTheNextArgument(QStringView arg, const std::vector<const Command*>& commands)
{
    const bool isLong = arg.startsWith(u"--");
    const QStringView name = arg.mid(isLong ? 2 : 1);
    if (isLong == (name.size() == 1))
        return false;
    for (const Command* command : commands)
        for (const QCommandLineOption* option : command->options())
            if (!option->valueName().isEmpty() && option->names().contains(name))
                return true;
    return false;
}

// Where the command word stands: the first word that is neither an option nor the value of an
// option of any command. -1 when there is none.
qsizetype commandIndex(const QStringList& args, const std::vector<const Command*>& commands)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--"))
            return i + 1 < args.size() ? i + 1 : -1;
        if (arg == QLatin1String("-") || !arg.startsWith(QLatin1Char('-')))
            return i;
        if (takesTheNextArgument(arg, commands))
            ++i;
    }
    return -1;
}

// The options given to the parser, by long name, each once: a second value would silently win
// over the first.
ParsedLine readOptions(const QCommandLineParser& parser, const Command& command)
{
    ParsedLine line;
    const QStringList given = parser.optionNames();
    for (const QCommandLineOption* option : command.options()) {
        qsizetype count = 0;
        for (const QString& name : option->names())
            count += given.count(name);
        if (count > 1)
            throw UsageError(UsageProblem::OptionRepeated, option->names().constLast());
        if (count == 1)
            line.options.insert(option->names().constLast(),
                                option->valueName().isEmpty() ? QString() : parser.value(*option));
    }
    line.paths = parser.positionalArguments().mid(1);
    return line;
}

} // namespace

Commands::Commands() : help(work()) {}

std::vector<const Command*> Commands::work() const
{
    return {&encrypt, &decrypt, &pack, &unpack, &list};
}

Command* Commands::find(const QString& word)
{
    for (Command* command :
         std::initializer_list<Command*>{&encrypt, &decrypt, &pack, &unpack, &list, &help})
        if (command->word() == word)
            return command;
    return nullptr;
}

Command& readCommandLine(const QStringList& args, Commands& commands)
{
    const qsizetype index = commandIndex(args, commands.work());
    Command* named = nullptr;
    if (index >= 0) {
        named = commands.find(args[index]);
        if (!named)
            throw UsageError(UsageProblem::UnknownCommand, args[index]);
    }
    // With no command word, the options of every command alone: help's, which has none of its own.
    QCommandLineParser& parser = (named ? *named : commands.help).parser();
    if (!parser.parse(QStringList{QStringLiteral("vexlock-cli")} + args)) {
        // An option's name is what was typed: quoted here, as every name a message shows.
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            throw UsageError(
                UsageProblem::UnknownOption,
                (unknown.constFirst().size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) +
                    unknown.constFirst());
        throw UsageError(UsageProblem::ParserRefused, parser.errorText());
    }
    const ParsedLine line = readOptions(parser, named ? *named : commands.help);

    if (named == &commands.help) {
        commands.help.take(line);
        return commands.help;
    }
    if (line.isSet(Command::helpOption()) || line.isSet(Command::versionOption())) {
        // Help takes no part of this line, and keeps none of an earlier one.
        commands.help.take({});
        if (line.isSet(Command::helpOption()))
            commands.help.showHelpOf(named);
        else
            commands.help.showVersion();
        return commands.help;
    }
    if (!named)
        throw UsageError(UsageProblem::NoCommand);
    named->take(line);
    return *named;
}

int run(const QByteArrayList& args)
{
    try {
        // A name whose bytes are not UTF-8 would become text naming another file; refused as a
        // whole before anything runs.
        QStringList texts;
        for (const QByteArray& arg : args) {
            if (!QByteArrayView(arg).isValidUtf8()) {
                UsageError error(UsageProblem::NotUtf8);
                error.raw = arg;
                throw error;
            }
            texts << QString::fromUtf8(arg);
        }
        Commands commands;
        Command* command = nullptr;
        try {
            command = &readCommandLine(texts, commands);
        } catch (const UsageError& e) {
            printError(wording(e));
            std::fprintf(stderr, "%s\n", qPrintable(Tr::tr("Try 'vexlock-cli --help'.")));
            return WrongUsage;
        }
        Progress::enable(!command->isQuiet() && ::isatty(STDERR_FILENO) == 1);
        command->run();
        return Done;
    } catch (const UsageError& e) {
        printError(wording(e));
        return WrongUsage;
    } catch (const GateClosed& e) {
        printError(wording(e));
        return PasswordRefused;
    } catch (const StepAborted&) {
        printError(Tr::tr("stopped"));
        return 128 + (stopSignal() != 0 ? stopSignal() : SIGINT);
    } catch (const StepFailure& e) {
        printError(wording(e));
        return StepFailed;
    } catch (const FileError& e) {
        printError(wording(StepFailure(StepProblem::File, e)));
        return StepFailed;
    } catch (const std::exception& e) {
        // A broken invariant, or memory running out: English, as the program's own reason.
        printError(Tr::tr("internal error: %1").arg(QString::fromUtf8(e.what())));
        return StepFailed;
    }
}

} // namespace Vexlock::Cli
