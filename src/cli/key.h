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

// A new key for encrypt and pack: drawn at the length --key-length gives, given out to
// --key-out or to standard output.
class NewKey
{
public:
    NewKey();
    QList<const QCommandLineOption*> options() const;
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
    QCommandLineOption m_lengthOption;
    QCommandLineOption m_outOption;
    int m_length;
    std::optional<QString> m_out;
};

// A key given for decrypt and unpack: the first line of --key-file, else asked on the terminal.
class GivenKey
{
public:
    GivenKey();
    QList<const QCommandLineOption*> options() const { return {&m_fileOption}; }
    // Throws UsageError.
    void take(const ParsedLine& line);

    // The key file, as a file the command reads.
    QStringList inputs() const { return m_file ? QStringList{*m_file} : QStringList(); }
    bool readsStandardInput() const;
    // The key file, with its option's long name.
    std::pair<QString, std::optional<QString>> file() const
    {
        return {m_fileOption.names().constLast(), m_file};
    }
    // Throws UsageError with no terminal to ask on, StepFailure, StepAborted.
    QByteArray read() const;

private:
    QCommandLineOption m_fileOption;
    std::optional<QString> m_file;
};

// Key lengths the command line takes: a whole number from MinKeyLength to MaxKeyLength.
constexpr int DefaultKeyLength = 6;
// The number text reads as, or nullopt for anything else (signs, spaces, other digits).
std::optional<int> readKeyLength(const QString& text);

} // namespace Vexlock::Cli
