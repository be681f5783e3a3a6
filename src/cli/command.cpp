/*
 * Implements the base every command shares: its translated summary, the static common options, an
 * option list and parser built on first use, the synopsis line, and take(). take() counts the
 * paths against the positionals, hands the line to the password gate, reads --quiet and then calls
 * the subclass's takeOwn. It records the line only after all of these succeed.
 */
#include "cli/command.h"

#include "cli/failure.h"
#include "cli/language.h"

namespace Vexlock::Cli {

Command::Command(const char* word, const char* summary, QList<Positional> positionals)
    : m_word(QString::fromLatin1(word)), m_summary(summary), m_positionals(std::move(positionals))
{
}

QString Command::summary() const
{
    // m_summary holds the source text; it is translated on each call.
    return Tr::tr(m_summary);
}

const QCommandLineOption& Command::quietOption()
{
    static const QCommandLineOption option({"q", "quiet"}, Tr::tr("Show no progress."));
    return option;
}

const QCommandLineOption& Command::helpOption()
{
    static const QCommandLineOption option({"h", "help"}, Tr::tr("Show this help."));
    return option;
}

const QCommandLineOption& Command::versionOption()
{
    static const QCommandLineOption option({"V", "version"}, Tr::tr("Show the version."));
    return option;
}

const QList<const QCommandLineOption*>& Command::commonOptions()
{
    // The password gate's options come first, then --quiet, --help and --version.
    static const QList<const QCommandLineOption*> options =
        PasswordGate::options() + QList{&quietOption(), &helpOption(), &versionOption()};
    return options;
}

const QList<const QCommandLineOption*>& Command::options() const
{
    // Filled on the first call, not in the constructor: a virtual call made from the base
    // constructor would not reach the subclass's ownOptions.
    if (m_options.isEmpty())
        m_options = ownOptions() + commonOptions();
    return m_options;
}

void Command::declare(QCommandLineParser& parser) const
{
    for (const QCommandLineOption* option : options())
        parser.addOption(*option);
    parser.setApplicationDescription(summary());
    parser.addPositionalArgument(m_word, Tr::tr("The command."));
    // A positional that may repeat gets the syntax "NAME..." in the help.
    for (const Positional& p : m_positionals)
        parser.addPositionalArgument(Tr::tr(p.name), Tr::tr(p.description),
                                     p.many ? Tr::tr(p.name) + QStringLiteral("...") : QString());
}

QCommandLineParser& Command::parser() const
{
    // Built on the first call only; each later parse reuses it.
    if (!m_parser) {
        m_parser = std::make_unique<QCommandLineParser>();
        declare(*m_parser);
    }
    return *m_parser;
}

QString Command::synopsis() const
{
    QStringList words = {m_word};
    for (const Positional& p : m_positionals) {
        const QString name = Tr::tr(p.name) + (p.many ? QStringLiteral("...") : QString());
        words << (p.optional ? QLatin1Char('[') + name + QLatin1Char(']') : name);
    }
    for (const QCommandLineOption* option : ownOptions()) {
        // The short form where there is one.
        const QString name = option->names().constFirst();
        QString word = (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        if (!option->valueName().isEmpty())
            word += QLatin1Char(' ') + option->valueName();
        words << QLatin1Char('[') + word + QLatin1Char(']');
    }
    return words.join(QLatin1Char(' '));
}

void Command::take(const ParsedLine& line)
{
    // Cleared first, so if take() throws, taken() holds nothing from an earlier line.
    m_taken = {};
    // least counts the positionals that are not optional; any repeatable one removes the upper
    // limit. For example, {archive, files (many)} needs at least 2 paths, with no maximum.
    qsizetype least = 0;
    bool many = false;
    for (const Positional& p : m_positionals) {
        least += p.optional ? 0 : 1;
        many = many || p.many;
    }
    if (line.paths.size() < least)
        throw UsageError(UsageProblem::TooFewPaths, m_word);
    if (!many && line.paths.size() > m_positionals.size())
        throw UsageError(UsageProblem::ExtraArgument, line.paths[m_positionals.size()]);
    m_gate.take(line);
    m_quiet = line.isSet(quietOption());
    takeOwn(line);
    // Stored last, only when every check and takeOwn succeeded.
    m_taken = line;
}

} // namespace Vexlock::Cli
