/*
 * Opens the password gate for a command. take reads the --record and --password-file options. open
 * finds the record, reads the password from a file or from the terminal without echo, and checks
 * it against the record. Each failure becomes a GateClosed with its own problem, and inputs lists
 * the password file and the record path.
 */
#include "cli/password_gate.h"

#include "cli/failure.h"
#include "cli/language.h"
#include "cli/line_input.h"
#include "cli/parsed_line.h"
#include "cli/prompt.h"
#include "cli/record_location.h"
#include "cli/standard_stream.h"
#include "password/password_record.h"

#include <QFileInfo>

namespace Vexlock::Cli {

namespace {

const QCommandLineOption& recordOption()
{
    static const QCommandLineOption option(
        "record",
        Tr::tr("The password record (default: the installed program's, else md5 in the current "
               "folder)."),
        Tr::tr("FILE"));
    return option;
}

const QCommandLineOption& passwordFileOption()
{
    static const QCommandLineOption option(
        "password-file",
        Tr::tr("Read the password from the first line of FILE ('-': standard input); without it "
               "the password is asked for on the terminal."),
        Tr::tr("FILE"));
    return option;
}

} // namespace

QList<const QCommandLineOption*> PasswordGate::options()
{
    return {&recordOption(), &passwordFileOption()};
}

void PasswordGate::take(const ParsedLine& line)
{
    m_record = line.fileName(recordOption());
    m_passwordFile = line.fileName(passwordFileOption(), true);
}

bool PasswordGate::readsStandardInput() const
{
    return m_passwordFile && isStandardStream(*m_passwordFile);
}

std::pair<QString, std::optional<QString>> PasswordGate::passwordFile() const
{
    return {passwordFileOption().names().constLast(), m_passwordFile};
}

std::pair<QString, std::optional<QString>> PasswordGate::record() const
{
    return {recordOption().names().constLast(), m_record};
}

QStringList PasswordGate::inputs() const
{
    QStringList files;
    if (m_passwordFile)
        files << *m_passwordFile;
    // The record path is listed even without --record, since open resolves a default into
    // m_recordPath.
    return files << m_recordPath;
}

void PasswordGate::open()
{
    // recordPath falls back to the default location when no --record was given.
    m_recordPath = recordPath(m_record);
    // No prompt for a password that nothing could check.
    if (!QFileInfo::exists(m_recordPath))
        throw GateClosed(GateProblem::NoRecord, m_recordPath);
    QByteArray password;
    bool nothing = false;
    try {
        const QString prompt = Tr::tr("Password:");
        password = m_passwordFile ? readFirstLine(*m_passwordFile, prompt, &nothing)
                                  : askWithoutEcho(prompt);
    } catch (const NoTerminal&) {
        throw GateClosed(GateProblem::NoTerminal);
    } catch (const FileError& e) {
        GateClosed closed(GateProblem::PasswordNotRead);
        closed.cause = e;
        throw closed;
    }
    // An empty file or a closed stream gave no password, which an empty line would be.
    if (nothing)
        throw GateClosed(GateProblem::NoPassword);
    PasswordCheck check;
    bool match = false;
    try {
        // The password bytes are taken as UTF-8 for the check.
        match = check.CheckPassword(QString::fromUtf8(password), m_recordPath);
    } catch (const PasswordRecordError& e) {
        GateClosed closed(GateProblem::RecordUnreadable);
        closed.record = e;
        throw closed;
    }
    // A record that cannot be read fails as RecordUnreadable above, so it is never reported as a
    // wrong password.
    if (!match)
        throw GateClosed(GateProblem::WrongPassword);
}

} // namespace Vexlock::Cli
