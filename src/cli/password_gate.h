#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace Vexlock::Cli {

struct ParsedLine;

// The password gate every command passes before it opens a file: --record and --password-file.
class PasswordGate
{
public:
    // The gate's options, the same for every command.
    static QList<const QCommandLineOption*> options();
    // Throws UsageError.
    void take(const ParsedLine& line);

    // Asks for the password (or reads it) and checks it against the record. Throws GateClosed.
    void open();
    // The files it read: the record and the password file.
    QStringList inputs() const;
    bool readsStandardInput() const;
    // The password file, with its option's long name.
    std::pair<QString, std::optional<QString>> passwordFile() const;
    // The record given, with its option's long name.
    std::pair<QString, std::optional<QString>> record() const;

private:
    std::optional<QString> m_record;
    std::optional<QString> m_passwordFile;
    QString m_recordPath; // where the record was looked for
};

} // namespace Vexlock::Cli
