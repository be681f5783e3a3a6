/*
 * Builds what help, --help and --version print. takeOwn or the two setters choose among the
 * version line, one command's help and the overview, and run writes the chosen text to standard
 * output as UTF-8. For the overview, every distinct option and each command as a positional
 * argument are declared on a scratch QCommandLineParser. Its help text is then split at the
 * parser's translated Arguments heading, so the commands section and the options section can be
 * placed apart.
 */
#include "cli/help.h"

#include "build_config.h"
#include "cli/failure.h"
#include "cli/language.h"
#include "cli/output_file.h"
#include "cli/standard_output.h"

#include <QCoreApplication>

namespace Vexlock::Cli {

namespace {

// "--record FILE", "-q": the short form where there is one.
QString usageOf(const QCommandLineOption& option)
{
    const QString name = option.names().constFirst();
    // Only the first name counts: a one-letter first name such as q gives -q, and any longer one
    // gives two dashes.
    QString text = (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    if (!option.valueName().isEmpty())
        text += QLatin1Char(' ') + option.valueName();
    return text;
}

// Qt's own help of a parser without its usage line: the options and the arguments, laid out
// and wrapped as the parser does.
QString sectionsOf(const QCommandLineParser& parser)
{
    const QString text = parser.helpText();
    // Drops everything up to and including the first newline, the parser's usage line; with no
    // newline, indexOf gives -1 and mid(0) keeps the whole text.
    return text.mid(text.indexOf(QLatin1Char('\n')) + 1);
}

} // namespace

HelpCommand::HelpCommand(const std::vector<const Command*>& commands)
    : Command("help",
              QT_TRANSLATE_NOOP("VexlockCli",
                                "Shows the help of a command, or without one this overview."),
              {{QT_TRANSLATE_NOOP("VexlockCli", "COMMAND"),
                QT_TRANSLATE_NOOP("VexlockCli", "The command to show the help of."), false, true}}),
      m_commands(commands)
{
}

void HelpCommand::takeOwn(const ParsedLine& line)
{
    m_about = nullptr;
    m_version = false;
    // With no argument, the overview stays chosen.
    if (line.paths.isEmpty())
        return;
    for (const Command* command : m_commands)
        if (command->word() == line.paths[0]) {
            m_about = command;
            return;
        }
    // A word that matches no command's word is a usage error that names that word.
    throw UsageError(UsageProblem::UnknownCommand, line.paths[0]);
}

void HelpCommand::showHelpOf(const Command* command)
{
    m_about = command;
    m_version = false;
}

void HelpCommand::showVersion()
{
    m_about = nullptr;
    m_version = true;
}

void HelpCommand::run()
{
    // The version wins over a chosen command; with neither, the overview is shown.
    writeStandardOutput((m_version ? version() : m_about ? helpOf(*m_about) : overview()).toUtf8());
}

QString HelpCommand::version()
{
    return QStringLiteral("vexlock-cli " VEXLOCK_VERSION "\n");
}

QString HelpCommand::helpOf(const Command& command)
{
    QCommandLineParser parser;
    // The command declares its own options and arguments on a fresh parser, so helpText includes
    // its usage line.
    command.declare(parser);
    return parser.helpText();
}

QString HelpCommand::overview() const
{
    const QString indent = QStringLiteral("  vexlock-cli ");
    QString text = Tr::tr("Usage:") + QLatin1Char('\n');
    for (const Command* command : m_commands)
        text += indent + Tr::tr("[options]") + QLatin1Char(' ') + command->synopsis() +
                QLatin1Char('\n');
    text += indent + synopsis() + QLatin1Char('\n');
    QStringList common;
    for (const QCommandLineOption* option : PasswordGate::options() + QList{&quietOption()})
        common << usageOf(*option);
    text += Tr::tr("Options of every command, before or after it: %1")
                .arg(common.join(QStringLiteral(", "))) +
            QStringLiteral("\n\n");
    text +=
        Tr::tr("Encrypts the files and archives of Vexlock 2 under a short digit key. What the\n"
               "program's windows write opens here, and the other way round.") +
        QLatin1Char('\n') +
        Tr::tr("Not for secrets: files give their keys away. See SECURITY in man vexlock-cli.") +
        QLatin1Char('\n');

    // Every option once, in the commands' order, and the commands with their summaries, as
    // the option parser lays out its own help.
    QCommandLineParser parser;
    QStringList added;
    QList<const QCommandLineOption*> all;
    for (const Command* command : m_commands)
        all += command->ownOptions();
    // Options are kept once by their last name, so an option that two commands share, or one that
    // is also common, appears only at its first place.
    for (const QCommandLineOption* option : all + commonOptions())
        if (!added.contains(option->names().constLast())) {
            added << option->names().constLast();
            parser.addOption(*option);
        }
    for (const Command* command : m_commands)
        parser.addPositionalArgument(command->word(), command->summary());
    parser.addPositionalArgument(word(), summary());
    const QString sections = sectionsOf(parser);
    // The parser's own heading, in the parser's own translation.
    static const char* const parserHeading = "Arguments:";
    const QString argumentsHeader =
        QCoreApplication::translate("QCommandLineParser", parserHeading) + QLatin1Char('\n');
    // What comes before the heading is the options section; what follows it is the positional
    // arguments, here the commands.
    const qsizetype split = sections.indexOf(argumentsHeader);
    text += QLatin1Char('\n') + Tr::tr("Commands:") + QLatin1Char('\n') +
            sections.mid(split + argumentsHeader.size());
    text += QLatin1Char('\n') +
            Tr::tr("'-' as the SOURCE or DESTINATION of encrypt and decrypt, or the ARCHIVE of\n"
                   "unpack, is standard input or output. pack and list need a file.") +
            QLatin1Char('\n');
    // The options section goes after the commands and the note on '-', the reverse of the parser's
    // own order.
    text += sections.left(split);
    text += Tr::tr(R"(Neither the key nor the password is ever given on the command line itself:
other users can see it. Each file is written to a temporary file in its own
folder first and replaces the old one only at the very end, once everything
succeeded; the key is put in place before the data. A step that fails or is
stopped removes its temporary files and leaves every file as it was.
)") + OutputFile::inPlaceRule() +
            QStringLiteral("\n\n") + Tr::tr(R"(Exit status:
  0     done
  1     a step failed (the message names the file and the reason)
  2     wrong usage (also: no terminal to ask for the key on)
  3     wrong password, no password record, or no password given
  130   stopped (Ctrl-C); 131 by QUIT (Ctrl-\), 143 by TERM, 129 by HUP

More: man vexlock-cli
)");
    return text;
}

} // namespace Vexlock::Cli
