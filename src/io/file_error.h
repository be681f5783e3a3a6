#pragma once

#include "io/internal_error.h"

#include <QString>

#include <exception>
#include <string>

namespace Vexlock {

// What a file operation was doing when it failed.
enum class FileOperation
{
    OpenForReading,
    OpenForWriting, // a standard descriptor taken over for writing
    Create,         // creating or emptying a file for writing
    Read,
    Write,
    Wait,
    Close,
    Replace, // a file about to be replaced under its name
};

// Why it failed. System means errno() tells; the others are the program's own rules.
enum class FileProblem
{
    System,
    BeingWritten,          // the program holds the file open for writing
    InUse,                 // the program holds the file open
    BeingWrittenElsewhere, // another process of the program holds it open for writing
    OpenElsewhere,         // another process of the program holds it open
    CutShort,              // a regular file ended before the size it had when it was opened
    SameAsSource,          // it is the file the step reads, under another name
    NotRegular,            // a pipe or a device where only a regular file serves
    EndedEarly,            // fewer bytes than the step needs
    ChangedSinceScan,      // an archive cut shorter after it was scanned
    LineTooLong,           // a first line past the reader's limit
    Closed,                // a file already closed (an archive, by an earlier failure of its step)
};

// Any failure to open, read, write or close a file: what failed, the file's name as given and
// the system's error number. It words nothing; each front end words it in its own language.
class FileError : public std::exception
{
public:
    FileError(FileOperation operation, FileProblem problem, QString name = {}, int error = 0);
    static FileError system(FileOperation operation, QString name, int error)
    {
        return FileError(operation, FileProblem::System, std::move(name), error);
    }

    FileOperation operation() const { return m_operation; }
    FileProblem problem() const { return m_problem; }
    // The path text or the name the caller gave; may be empty for a read or write.
    const QString& name() const { return m_name; }
    int error() const { return m_error; }

    // For debugging only: English and unworded.
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    FileOperation m_operation;
    FileProblem m_problem;
    QString m_name;
    int m_error;
    std::string m_what;
};

} // namespace Vexlock
