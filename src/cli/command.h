#pragma once

#include "cli/parsed_line.h"
#include "cli/password_gate.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace Vexlock::Cli {

// A positional argument as the help shows it.
struct Positional
{
    const char* name;        // translated in the context VexlockCli
    const char* description; // translated in the context VexlockCli
    bool many = false;       // it may be given more than once
    bool optional = false;
};

// One command of the command line, on the base every command shares: the options every
// command takes (the password gate's --record and --password-file, --quiet, --help and
// --version). Each command declares its own options once; the parser, the help and the
// overview come from those declarations. A command takes its values once, typed, and runs.
class Command
{
public:
    virtual ~Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // The word that names it.
    const QString& word() const { return m_word; }
    // One line on what it does, translated.
    QString summary() const;
    const QList<Positional>& positionals() const { return m_positionals; }
    // Its own options, then those of every command: declared once for the run.
    virtual QList<const QCommandLineOption*> ownOptions() const = 0;
    const QList<const QCommandLineOption*>& options() const;
    static const QList<const QCommandLineOption*>& commonOptions();

    // Declares the command to a parser: its word, paths and options, with its help.
    void declare(QCommandLineParser& parser) const;
    // A parser declared so, once for the run; each parse starts afresh.
    QCommandLineParser& parser() const;
    // "encrypt SOURCE DESTINATION [--key-length N] [--key-out FILE] [-f]"
    QString synopsis() const;

    // Takes the paths and the options' values, checked and typed, afresh: nothing an earlier
    // line gave stays. Throws UsageError.
    void take(const ParsedLine& line);
    bool isQuiet() const { return m_quiet; }
    // The line as the command took it.
    const ParsedLine& taken() const { return m_taken; }
    // Does the work. Throws UsageError, GateClosed, StepFailure, StepAborted.
    virtual void run() = 0;

    // Options of every command.
    static const QCommandLineOption& quietOption();
    static const QCommandLineOption& helpOption();
    static const QCommandLineOption& versionOption();

protected:
    Command(const char* word, const char* summary, QList<Positional> positionals);
    // The command's own part of take(): paths counted already. Sets every value it keeps.
    virtual void takeOwn(const ParsedLine& line) = 0;

    PasswordGate& gate() { return m_gate; }

private:
    QString m_word;
    const char* m_summary;
    QList<Positional> m_positionals;
    PasswordGate m_gate;
    bool m_quiet = false;
    ParsedLine m_taken;
    mutable QList<const QCommandLineOption*> m_options; // ownOptions() and commonOptions()
    mutable std::unique_ptr<QCommandLineParser> m_parser;
};

} // namespace Vexlock::Cli
