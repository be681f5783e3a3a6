#pragma once

#include "cli/output_file.h"

#include <QByteArray>
#include <QCommandLineOption>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace Vexlock::Cli {

struct ParsedLine;

// Key lengths the command line takes: a whole number from MinKeyLength to MaxKeyLength.
constexpr int DefaultKeyLength = 6;

// A new key for encrypt and pack: drawn at the length --key-length gives, given out to
// --key-out or to standard output.
class NewKey
{
public:
    // Declared once for the run.
    static QList<const QCommandLineOption*> options();
    // Throws UsageError.
    void take(const ParsedLine& line);

    // The key file --key-out names, planned with the other outputs.
    std::optional<OutputFile> plannedFile(bool replace) const;
    bool toStandardOutput() const { return !m_out; }
    // A key for standard output on the null device would be lost as surely as on a closed
    // stream. Throws StepFailure.
    void refuseLostKey() const;
    QByteArray draw() const;
    // Gives the key out before the data's first byte, so that no encrypted file exists whose key
    // went nowhere: into its own new file, or on standard output. of names the data's file.
    static void deliver(const QByteArray& key, std::optional<OutputFile>& file, const QString& of);

private:
    int m_length = DefaultKeyLength;
    std::optional<QString> m_out;
};

// A key given for decrypt and unpack: the first line of --key-file, else asked on the terminal.
class GivenKey
{
public:
    static QList<const QCommandLineOption*> options();
    // Throws UsageError.
    void take(const ParsedLine& line);

    // The key file, as a file the command reads.
    QStringList inputs() const { return m_file ? QStringList{*m_file} : QStringList(); }
    bool readsStandardInput() const;
    // The key file, with its option's long name.
    std::pair<QString, std::optional<QString>> file() const;
    // Throws UsageError with no terminal to ask on, StepFailure, StepAborted.
    QByteArray read() const;

private:
    std::optional<QString> m_file;
};

// The number text reads as, or nullopt for anything else (signs, spaces, other digits).
std::optional<int> readKeyLength(const QString& text);

} // namespace Vexlock::Cli
