#pragma once

#include "cli/output_file.h"

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace Vexlock::Cli {

struct ParsedLine;

// The outputs of a command, planned and checked before anything is opened; --force lets them
// replace files that exist.
class OutputPlan
{
public:
    // Declared once for the run.
    static QList<const QCommandLineOption*> options();
    void take(const ParsedLine& line);
    bool replaces() const { return m_replace; }

    OutputFile plan(const QString& path) const { return OutputFile(path, m_replace); }
    // Bytes on a terminal are lost to the screen, and may work it as commands: refused for a
    // name or "-" that leads to one, unless --force. Throws UsageError.
    void refuseTerminal(const QString& path, bool encrypted) const;

    // No output is an input or another output under any name, and the key goes to standard
    // output only when that stream was open at start and is none of them: the key never meets
    // the data. Throws StepFailure, or FileError for a name the system cannot look at.
    static void check(const QStringList& inputs, const std::vector<const OutputFile*>& outputs,
                      bool keyToStandardOutput);

private:
    bool m_replace = false;
};

} // namespace Vexlock::Cli
