#pragma once

#include <QCommandLineOption>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace Vexlock::Cli {

// What the command line says once the option parser has read it, before a command takes it:
// the paths after the command word, and each option given, by its long name, with its value
// (empty for a switch).
struct ParsedLine
{
    QStringList paths;
    QMap<QString, QString> options;

    bool isSet(const QCommandLineOption& option) const;
    // The value given, if any.
    std::optional<QString> value(const QCommandLineOption& option) const;
    // The name of a file given, if any: never empty, never "-" unless standardStream allows it.
    // Throws UsageError.
    std::optional<QString> fileName(const QCommandLineOption& option,
                                    bool standardStream = false) const;
    // The paths, each the name of a file: never empty. Throws UsageError.
    const QStringList& files() const;
};

} // namespace Vexlock::Cli
