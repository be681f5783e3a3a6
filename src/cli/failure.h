#pragma once

#include "io/file_error.h"
#include "password/password_record.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace Vexlock::Cli {

// What a failure is about, unworded: names as given ("-" for a standard stream), a number, an
// errno and the core's error behind it. Only messages.cpp words failures.
class Failure : public std::exception
{
public:
    // For debugging only: English and unworded.
    const char* what() const noexcept override { return "vexlock-cli failure"; }

    QString name;
    QString other;
    QByteArray raw; // an argument's bytes, where they are no UTF-8
    qint64 number = 0;
    qint64 bytes = 0;
    int error = 0;
    std::optional<FileError> cause;
};

// The command line is wrong: exit status 2.
enum class UsageProblem
{
    NotUtf8,                  // name: the argument
    ParserRefused,            // name: the option parser's own text
    UnknownOption,            // name: the option as typed, dashes and all
    OptionRepeated,           // name: the option's long name
    UnknownCommand,           // name
    ExtraArgument,            // name
    NoCommand,                //
    TooFewPaths,              // name: the command
    EmptyName,                // an empty argument where a file's name goes
    OptionNeedsValue,         // name: the option's long name
    KeyLengthRefused,         // name: the value given
    CommandNeedsFile,         // name: the command, whose archive is read twice
    StandardStreamRefused,    // '-' given where only a file serves
    KeyOutNeeded,             // the data go to standard output, so the key cannot
    SourceAndKeyFileOnInput,  // standard input asked for twice
    SourceAndPasswordOnInput, //
    KeyFileIsSource,          // name: the key file, other: the source it leads to
    PasswordFileIsSource,     // name: the password file, other: the source it leads to
    RecordIsSource,           // name: the record, other: the source it leads to
    SourcesShareAPipe,        // name and other: two sources that are one pipe
    NoTerminalForKey,         //
    EncryptedToTerminal,      // name: the destination
    DecryptedToTerminal,      // name: the destination
};

class UsageError : public Failure
{
public:
    explicit UsageError(UsageProblem why, QString about = {}) : problem(why)
    {
        name = std::move(about);
    }
    UsageProblem problem;
};

// The password gate stayed closed: exit status 3.
enum class GateProblem
{
    NoRecord,         // name: the record's path
    NoTerminal,       // nobody to ask for the password
    PasswordNotRead,  // cause
    NoPassword,       // the password file ended before its first line
    RecordUnreadable, // record
    WrongPassword,    //
};

class GateClosed : public Failure
{
public:
    explicit GateClosed(GateProblem why, QString about = {}) : problem(why)
    {
        name = std::move(about);
    }
    GateProblem problem;
    std::optional<PasswordRecordError> record;
};

// A step failed: exit status 1. The message names the file and the reason.
enum class StepProblem
{
    File,                   // cause, about the file it names
    MemberFile,             // cause, while member number was read
    Output,                 // cause, about the output name (number: its member in folder other)
    SameAsInput,            // name: the output, other: the input
    SameOutput,             // name and other: two outputs
    KeyHasNowhereToGo,      // standard output is closed
    DataHaveNowhereToGo,    // the destination is standard output, which is closed
    KeyWouldBeLost,         // standard output is the null device
    KeyOutIsNull,           // name: the --key-out file, which is the null device
    KeyWouldMeetOutput,     // name: the output on standard output
    KeyWouldMeetInput,      // name: the input on standard output
    KeyNotRead,             // cause
    KeyEmptyForBytes,       // name: the source
    KeyEmptyForMember,      // number: the member
    MemberHoldsSeparator,   // name: the member's file
    MemberMovesSeparator,   // name: the member's file
    NoArchive,              // name: the file
    ArchiveEndsEarly,       // name: the archive, bytes after member number with no separator
    NotAFolder,             // name
    FolderNotCreated,       // name
    OutputIsAFolder,        // name
    NameNotHeld,            // name: an output its file system cannot hold the name of
    OutputExists,           // name
    FolderTakesNoFile,      // name: the folder, error
    OutputNotReplaced,      // name, error
    FolderBusy,             // name: an output whose folder another process kept locked
    OutputDisplaced,        // name: an output whose name another output took (other), or
                            // something else (no other)
    OutputCannotBeRenamed,  // name: not a regular file
    ReplacementNotUndoable, // name: its file system could not keep the old file to put back
                            // (number: a member, and name its folder)
    FolderNotSynced,        // name: the folder, error
};

class StepFailure : public Failure
{
public:
    explicit StepFailure(StepProblem why, QString about = {}) : problem(why)
    {
        name = std::move(about);
    }
    StepFailure(StepProblem why, const FileError& core) : problem(why) { cause = core; }
    StepProblem problem;
};

// An archive cut short: bytes after member count, and no separator after them.
inline StepFailure archiveEndsEarly(const QString& archive, qint64 count, qint64 bytes)
{
    StepFailure failure(StepProblem::ArchiveEndsEarly, archive);
    failure.number = count;
    failure.bytes = bytes;
    return failure;
}

} // namespace Vexlock::Cli
