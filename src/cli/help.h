#pragma once

#include "cli/command.h"

#include <vector>

namespace Vexlock::Cli {

// help [COMMAND], and what --help and --version show: a command's usage and options, the
// overview of all of them, or the version. All of it comes from the commands' declarations.
class HelpCommand : public Command
{
public:
    // The commands it tells of, which outlive it.
    explicit HelpCommand(const std::vector<const Command*>& commands);
    QList<const QCommandLineOption*> ownOptions() const override { return {}; }
    void run() override;

    // What --help and --version ask for: the help of command (null: the overview), the version.
    void showHelpOf(const Command* command);
    void showVersion();

    QString overview() const;
    static QString helpOf(const Command& command);
    static QString version();

protected:
    void takeOwn(const ParsedLine& line) override;

private:
    std::vector<const Command*> m_commands;
    const Command* m_about = nullptr;
    bool m_version = false;
};

} // namespace Vexlock::Cli
