/*
 * Turns each failure of the command line into one translated sentence, chosen by the failure's
 * problem value: a usage error, a closed gate (password or record) or a failed step. File names go
 * through shownName, whose second argument is set for outputs. Arguments as typed are shell-quoted
 * or stripped of controls before they appear. Texts from the core are lower-cased at their first
 * letter, so they read as clauses inside the program's own sentences.
 */
#include "cli/messages.h"

#include "cipher/digit_key.h"
#include "cli/failure.h"
#include "cli/language.h"
#include "cli/terminal_text.h"
#include "wording/core_error_text.h"
#include "wording/terminal_text.h"

namespace Vexlock::Cli {

namespace {

// These are the operations that write a file. A core error from any of them is about an output,
// and describe() passes that to shownName through its flag.
bool isOutput(FileOperation operation)
{
    return operation == FileOperation::OpenForWriting || operation == FileOperation::Create ||
           operation == FileOperation::Write || operation == FileOperation::Replace;
}

// The core's Russian texts are the windows' sentences; a message of the command line goes on
// in lower case after "vexlock-cli: " and after its own words, as the English ones do.
QString asClause(QString text)
{
    // An empty text stays empty. Otherwise only the first character changes, so "Permission
    // denied" becomes "permission denied".
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

// Core wording in the language chosen for messages, with shown in the place of the file's name,
// then made a clause.
QString describe(const FileError& e, const QString& shown)
{
    return asClause(CoreErrorText::describe(e, shown, messagesLanguage()));
}

// A core error about the file it names.
QString describe(const FileError& e)
{
    // An error that names no file gets an empty shown name rather than the shownName of an empty
    // path.
    return describe(e,
                    e.name().isEmpty() ? QString() : shownName(e.name(), isOutput(e.operation())));
}

// The core's text for a system error number alone, with no file named. It is not made a clause,
// and callers put it after a colon in their own sentence.
QString reason(int error)
{
    return CoreErrorText::reason(error, messagesLanguage());
}

} // namespace

// Each case returns at once. A problem value with no case here reaches the end and gives an empty
// message.
QString wording(const UsageError& e)
{
    switch (e.problem) {
    case UsageProblem::NotUtf8:
        // e.raw holds the argument's bytes, which could not be read as UTF-8. They are shown
        // shell-quoted rather than as text.
        return Tr::tr("argument %1 holds bytes that do not read as UTF-8; such names are not "
                      "supported")
            .arg(TerminalText::shellQuoted(e.raw));
    case UsageProblem::UnknownOption:
        return Tr::tr("unknown option %1").arg(TerminalText::shellQuoted(e.name));
    case UsageProblem::ParserRefused:
        // The parser's own message is shown as it stands, less its control characters.
        return TerminalText::withoutControls(e.name);
    case UsageProblem::OptionRepeated:
        return Tr::tr("option --%1 is given more than once").arg(e.name);
    case UsageProblem::UnknownCommand:
        return Tr::tr("unknown command %1").arg(TerminalText::shellQuoted(e.name));
    case UsageProblem::ExtraArgument:
        return Tr::tr("extra argument %1").arg(TerminalText::shellQuoted(e.name));
    case UsageProblem::NoCommand:
        return Tr::tr("no command given");
    case UsageProblem::TooFewPaths:
        return Tr::tr("%1: too few paths").arg(e.name);
    case UsageProblem::EmptyName:
        return Tr::tr("an empty argument names no file");
    case UsageProblem::OptionNeedsValue:
        return Tr::tr("option --%1 needs a value").arg(e.name);
    case UsageProblem::KeyLengthRefused:
        // The accepted range is taken from the key-length limits, so the sentence follows them
        // when they change. The refused value is shell-quoted as typed.
        return Tr::tr("--key-length takes a whole number from %1 to %2, not %3")
            .arg(MinKeyLength)
            .arg(MaxKeyLength)
            .arg(TerminalText::shellQuoted(e.name));
    case UsageProblem::CommandNeedsFile:
        // Raised when a command that reads its archive twice, such as list, is given '-'.
        return Tr::tr("%1 needs a file, not '-': the archive is read twice").arg(e.name);
    case UsageProblem::StandardStreamRefused:
        return Tr::tr("'-' stands only for the paths of encrypt and decrypt, the archive of "
                      "unpack, --key-file and --password-file");
    case UsageProblem::KeyOutNeeded:
        return Tr::tr("output to standard output needs --key-out: the key cannot go there too");
    case UsageProblem::SourceAndKeyFileOnInput:
        return Tr::tr("standard input cannot be both the source and --key-file");
    case UsageProblem::SourceAndPasswordOnInput:
        return Tr::tr("standard input cannot be both the source and --password-file");
    case UsageProblem::KeyFileIsSource:
        // e.name is the key file and e.other the source read as data. Neither is flagged as an
        // output.
        return Tr::tr("the key file %1 and %2, which is read as data, are one file")
            .arg(shownName(e.name), shownName(e.other));
    case UsageProblem::PasswordFileIsSource:
        return Tr::tr("the password file %1 and %2, which is read as data, are one file")
            .arg(shownName(e.name), shownName(e.other));
    case UsageProblem::RecordIsSource:
        return Tr::tr("the password record %1 and %2, which is read as data, are one file")
            .arg(shownName(e.name), shownName(e.other));
    case UsageProblem::SourcesShareAPipe:
        // e.other fills %1, the input that reads the pipe first, and e.name fills %2, the one that
        // would find it drained.
        return Tr::tr("%1 and %2 are one pipe: what the first takes from it, the second would "
                      "never see")
            .arg(shownName(e.other), shownName(e.name));
    case UsageProblem::NoTerminalForKey:
        return Tr::tr("there is no terminal to ask for the key on (give --key-file)");
    case UsageProblem::EncryptedToTerminal:
        return Tr::tr("%1 is a terminal: encrypted bytes are not written there (--force writes "
                      "them anyway)")
            .arg(shownName(e.name, true));
    case UsageProblem::DecryptedToTerminal:
        return Tr::tr("%1 is a terminal: decrypted bytes are not written there (--force writes "
                      "them anyway)")
            .arg(shownName(e.name, true));
    }
    // Reached only for a problem value that none of the cases names.
    return {};
}

QString wording(const GateClosed& e)
{
    switch (e.problem) {
    case GateProblem::NoRecord:
        return Tr::tr("no password record %1 (give one: --record FILE)").arg(shownName(e.name));
    case GateProblem::NoTerminal:
        return Tr::tr("there is no terminal to ask for the password on (give --password-file)");
    case GateProblem::NoPassword:
        return Tr::tr("no password given: --password-file holds no line");
    case GateProblem::PasswordNotRead:
        // cause holds the FileError met while reading the password file. It is dereferenced
        // without a check, so a PasswordNotRead failure must carry one.
        return Tr::tr("the password was not read: %1").arg(describe(*e.cause));
    case GateProblem::RecordUnreadable:
        // The record's error is worded with the record's path as its shown name. Any other name
        // the core mentions is passed through shownName in the same way.
        return asClause(
            CoreErrorText::describe(*e.record, shownName(e.record->path()), messagesLanguage(),
                                    [](const QString& name) { return shownName(name); }));
    case GateProblem::WrongPassword:
        return Tr::tr("wrong password");
    }
    return {};
}

QString wording(const StepFailure& e)
{
    switch (e.problem) {
    case StepProblem::File:
        // The core's description stands alone, naming whichever file the FileError names. cause
        // must be set.
        return describe(*e.cause);
    case StepProblem::MemberFile:
        return Tr::tr("member %1: %2").arg(e.number).arg(describe(*e.cause));
    case StepProblem::Output:
        // A positive number means the output is an archive member still known only by its number,
        // so it is named as member N in the folder e.other. Otherwise it is named by its path,
        // flagged as an output.
        return describe(
            *e.cause, e.number > 0 ? Tr::tr("member %1 in %2").arg(e.number).arg(shownName(e.other))
                                   : shownName(e.name, true));
    case StepProblem::SameAsInput:
        return Tr::tr("%1 is the same file as %2").arg(shownName(e.name, true), shownName(e.other));
    case StepProblem::SameOutput:
        return Tr::tr("%1 and %2 are the same file")
            .arg(shownName(e.name, true), shownName(e.other, true));
    case StepProblem::DataHaveNowhereToGo:
        return Tr::tr("standard output is closed, so the data have nowhere to go");
    case StepProblem::KeyHasNowhereToGo:
        return Tr::tr("standard output is closed, so the key has nowhere to go; give --key-out "
                      "FILE");
    case StepProblem::KeyOutIsNull:
        return Tr::tr("--key-out %1 is the null device, so the key would be lost; name a file "
                      "to keep it in")
            .arg(shownName(e.name, true));
    case StepProblem::KeyWouldBeLost:
        return Tr::tr("standard output is the null device, so the key would be lost; give "
                      "--key-out FILE");
    case StepProblem::KeyWouldMeetOutput:
    case StepProblem::KeyWouldMeetInput:
        // The two problems share one sentence. Only shownName's flag differs, and it is set when
        // standard output is one of the command's outputs rather than an input.
        return Tr::tr("standard output is %1, and the key would go there too; give --key-out FILE")
            .arg(shownName(e.name, e.problem == StepProblem::KeyWouldMeetOutput));
    case StepProblem::KeyNotRead:
        return Tr::tr("the key was not read: %1").arg(describe(*e.cause));
    case StepProblem::KeyEmptyForBytes:
        return Tr::tr("the key is empty, but %1 has bytes").arg(shownName(e.name));
    case StepProblem::KeyEmptyForMember:
        return Tr::tr("the key is empty, but member %1 has bytes").arg(e.number);
    case StepProblem::MemberHoldsSeparator:
        return Tr::tr("%1: under this key its bytes would read as an archive separator; choose "
                      "another key length (--key-length)")
            .arg(shownName(e.name));
    case StepProblem::MemberMovesSeparator:
        return Tr::tr("%1: under this key its last bytes and the separator after them would read "
                      "as a separator that ends too early; choose another key length "
                      "(--key-length)")
            .arg(shownName(e.name));
    case StepProblem::NoArchive:
        return Tr::tr("%1: no archive found (the file holds no separator)").arg(shownName(e.name));
    case StepProblem::ArchiveEndsEarly:
        return Tr::tr("%1: the archive ends early: after member %2 come %3 B with no separator "
                      "after them")
            // One call: a name holding "%2" is no place for a number.
            .arg(shownName(e.name), QString::number(e.number), QString::number(e.bytes));
    case StepProblem::NotAFolder:
        return Tr::tr("%1 is not a folder").arg(shownName(e.name));
    case StepProblem::FolderNotCreated:
        return Tr::tr("%1: the folder could not be created").arg(shownName(e.name));
    case StepProblem::OutputIsAFolder:
        return Tr::tr("%1 is a folder, not a file").arg(shownName(e.name));
    case StepProblem::NameNotHeld:
        // Raised when a probe file made of the name's unusual characters cannot be created in the
        // output's folder.
        return Tr::tr("%1: this file system cannot hold that name").arg(shownName(e.name, true));
    case StepProblem::OutputExists:
        return Tr::tr("%1 exists; --force replaces existing files").arg(shownName(e.name));
    case StepProblem::FolderTakesNoFile:
        return Tr::tr("the folder %1 takes no new file: %2")
            .arg(shownName(e.name), reason(e.error));
    case StepProblem::OutputNotReplaced:
        return Tr::tr("%1 could not be replaced: %2").arg(shownName(e.name), reason(e.error));
    case StepProblem::ReplacementNotUndoable:
        // A positive number means the member files of an extraction, whose names come only at the
        // end, so the folder is named. Otherwise the single output is named, flagged as an output.
        if (e.number > 0)
            return Tr::tr("the member files in %1 are not replaced: its file system can neither "
                          "swap two files nor link one, so the old files could not be put back if "
                          "the step failed; remove them first or extract elsewhere")
                .arg(shownName(e.name));
        return Tr::tr(
                   "%1 is not replaced: its file system can neither swap two files nor link one, "
                   "so the old file could not be put back if the step failed; remove it first "
                   "or write elsewhere")
            .arg(shownName(e.name, true));
    case StepProblem::FolderNotSynced:
        return Tr::tr("%1 is not in place: its folder could not be written to the disk: %2")
            .arg(shownName(e.name, true), reason(e.error));
    case StepProblem::FolderBusy:
        return Tr::tr("%1 is not in place: another process held a lock on its folder all the "
                      "while; try again")
            .arg(shownName(e.name, true));
    case StepProblem::OutputDisplaced:
        // A non-empty other means two outputs turned out to be one file. An empty one means
        // another file took the output's name.
        if (!e.other.isEmpty())
            return Tr::tr("%1 and %2 turned out to be one file (one folder under two names, or "
                          "names that differ only in case); nothing is replaced")
                .arg(shownName(e.name, true), shownName(e.other, true));
        return Tr::tr("%1 is not in place: another file took its name meanwhile; nothing is "
                      "replaced")
            .arg(shownName(e.name, true));
    case StepProblem::OutputCannotBeRenamed:
        return Tr::tr("%1 is not a regular file, and a new file cannot be renamed over it")
            .arg(shownName(e.name));
    }
    return {};
}

} // namespace Vexlock::Cli
