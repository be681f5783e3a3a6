/*
 * Handles keys on the command line. NewKey reads --key-length and --key-out, plans the key file
 * with the other outputs, refuses a key that would end on the null device, draws the digit key and
 * delivers it. GivenKey reads --key-file, or asks on the terminal, for the commands that are given
 * a key. The options are function-local statics, so every command and the help share the same
 * objects.
 */
#include "cli/key.h"

#include "cipher/digit_key.h"
#include "cli/failure.h"
#include "cli/language.h"
#include "cli/line_input.h"
#include "cli/parsed_line.h"
#include "cli/prompt.h"
#include "cli/standard_output.h"
#include "cli/standard_stream.h"
#include "cli/stop_signals.h"
#include "cli/terminal_text.h"
#include "io/process_setup.h"

#include <sys/stat.h>
#include <unistd.h>

namespace Vexlock::Cli {

std::optional<int> readKeyLength(const QString& text)
{
    // Refuses signs and spaces before toInt: '+8' and ' 8' fail here, while '08' passes as 8 and
    // then faces the range check.
    if (text.isEmpty() || text.size() > 3)
        return std::nullopt;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const int length = text.toInt();
    if (length < MinKeyLength || length > MaxKeyLength)
        return std::nullopt;
    return length;
}

namespace {

const QCommandLineOption& lengthOption()
{
    // The description is translated when the option is first built, so chooseLanguage must run
    // before the first call.
    static const QCommandLineOption option(
        "key-length",
        Tr::tr("Key length, a whole number from %1 to %2 (default %3).")
            .arg(MinKeyLength)
            .arg(MaxKeyLength)
            .arg(DefaultKeyLength),
        Tr::tr("N"));
    return option;
}

const QCommandLineOption& outOption()
{
    static const QCommandLineOption option(
        "key-out",
        Tr::tr("Write the key to FILE, not to standard output (needed when the data go to "
               "standard output)."),
        Tr::tr("FILE"));
    return option;
}

const QCommandLineOption& fileOption()
{
    static const QCommandLineOption option(
        "key-file",
        Tr::tr("Read the key from the first line of FILE ('-': standard input); without it the "
               "key is asked for on the terminal."),
        Tr::tr("FILE"));
    return option;
}

} // namespace

QList<const QCommandLineOption*> NewKey::options()
{
    return {&lengthOption(), &outOption()};
}

void NewKey::take(const ParsedLine& line)
{
    m_out = line.fileName(outOption());
    // Reset to the default first, so a line without --key-length never keeps a length from an
    // earlier take.
    m_length = DefaultKeyLength;
    // An empty key length reads as no number, and is refused as one.
    if (const std::optional<QString> text = line.value(lengthOption())) {
        const std::optional<int> length = readKeyLength(*text);
        if (!length)
            throw UsageError(UsageProblem::KeyLengthRefused, *text);
        m_length = *length;
    }
}

std::optional<OutputFile> NewKey::plannedFile(bool replace) const
{
    if (!m_out)
        return std::nullopt;
    // Planned with owner-only privacy, because the file holds the key.
    return std::optional<OutputFile>(std::in_place, *m_out, replace, Privacy::OwnerOnly);
}

namespace {

bool isNullDevice(const struct stat& st)
{
    struct stat null;
    // A character device counts as null only if its device number equals that of /dev/null; if
    // /dev/null cannot be stat'ed, the answer is false.
    return S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
           st.st_rdev == null.st_rdev;
}

} // namespace

void NewKey::refuseLostKey() const
{
    // A --key-out other than '-' is checked by its path; '-' or no --key-out falls through to the
    // standard output check.
    if (m_out && !isStandardStream(*m_out)) {
        // Named, or through a link: the key would be gone as surely.
        struct stat out;
        // stat follows links, so a link to /dev/null is refused too, while a path that does not
        // exist yet passes.
        if (::stat(ByteFile::nativeName(*m_out).constData(), &out) == 0 && isNullDevice(out))
            throw StepFailure(StepProblem::KeyOutIsNull, *m_out);
        return;
    }
    // A stream closed at start is on the null device too, and told as closed.
    if (!standardStreamWasOpen(STDOUT_FILENO))
        return;
    struct stat out;
    if (::fstat(STDOUT_FILENO, &out) == 0 && isNullDevice(out))
        throw StepFailure(StepProblem::KeyWouldBeLost);
}

QByteArray NewKey::draw() const
{
    return GenerateDigitKey(m_length);
}

void NewKey::deliver(const QByteArray& key, std::optional<OutputFile>& file, const QString& of)
{
    // One line, the key and a newline, whether it goes to standard output or to the file.
    const QByteArray line = key + '\n';
    if (!file) {
        // Standard output still carries the key alone, so key=$(vexlock-cli ...) works.
        if (::isatty(STDOUT_FILENO) == 1)
            printError(Tr::tr("the key of %1 follows; keep it: without it the file cannot be "
                              "decrypted")
                           .arg(shownName(of, true)));
        writeStandardOutput(line);
        return;
    }
    // Opened, written and finished in that order; the file is put in place only by the command's
    // later commit.
    file->open();
    file->write(line.constData(), line.size());
    file->finish();
}

QList<const QCommandLineOption*> GivenKey::options()
{
    return {&fileOption()};
}

void GivenKey::take(const ParsedLine& line)
{
    m_file = line.fileName(fileOption(), true);
}

std::pair<QString, std::optional<QString>> GivenKey::file() const
{
    // The option's last name, its long one, paired with the path if one was given.
    return {fileOption().names().constLast(), m_file};
}

bool GivenKey::readsStandardInput() const
{
    return m_file && isStandardStream(*m_file);
}

QByteArray GivenKey::read() const
{
    QByteArray key;
    try {
        const QString prompt = Tr::tr("Key:");
        // A --key-file is read for its first line with the prompt; without one, the key is asked
        // for with echo off.
        key = m_file ? readFirstLine(*m_file, prompt) : askWithoutEcho(prompt);
    } catch (const NoTerminal&) {
        throw UsageError(UsageProblem::NoTerminalForKey);
    } catch (const FileError& e) {
        throw StepFailure(StepProblem::KeyNotRead, e);
    }
    // A stop that arrived while the key was being read ends the command here, before the key is
    // used.
    throwIfStopped();
    return key;
}

} // namespace Vexlock::Cli
