/*
 * Builds the English debugging text that a FileError carries, in the form "operation name:
 * problem", with any NUL in the name shown as \0. The text is composed once in the constructor and
 * kept in m_what, so what() only returns a stored pointer and allocates nothing.
 */
#include "io/file_error.h"

#include <cstring>

namespace Vexlock {

namespace {

const char* operationName(FileOperation operation)
{
    switch (operation) {
    case FileOperation::OpenForReading:
        return "open for reading";
    case FileOperation::OpenForWriting:
        return "open for writing";
    case FileOperation::Create:
        return "create";
    case FileOperation::Read:
        return "read";
    case FileOperation::Write:
        return "write";
    case FileOperation::Wait:
        return "wait";
    case FileOperation::Close:
        return "close";
    case FileOperation::Replace:
        return "replace";
    }
    // Reached only for a value outside the enumerators, such as an integer cast to FileOperation.
    return "?";
}

const char* problemName(FileProblem problem, int error)
{
    switch (problem) {
    case FileProblem::System:
        // Only System consults the error number; the program's own problems ignore it, so it may
        // stay 0.
        return std::strerror(error);
    case FileProblem::BeingWritten:
        return "being written";
    case FileProblem::InUse:
        return "in use";
    case FileProblem::BeingWrittenElsewhere:
        return "being written by another process of the program";
    case FileProblem::OpenElsewhere:
        return "open in another process of the program";
    case FileProblem::CutShort:
        return "cut short while it was read";
    case FileProblem::SameAsSource:
        return "same file as the source";
    case FileProblem::NotRegular:
        return "not a regular file";
    case FileProblem::EndedEarly:
        return "ended early";
    case FileProblem::ChangedSinceScan:
        return "changed since it was scanned";
    case FileProblem::LineTooLong:
        return "first line too long";
    case FileProblem::Closed:
        return "closed by an earlier failure";
    }
    return "?";
}

} // namespace

// For example, Read with System on the name "a", a NUL, then "b" gives "read a\0b: " followed by
// the system's wording of the error.
FileError::FileError(FileOperation operation, FileProblem problem, QString name, int error)
    : m_operation(operation), m_problem(problem), m_name(std::move(name)), m_error(error),
      // A NUL would end what() early.
      m_what(std::string(operationName(operation)) + " " +
             QString(m_name).replace(QChar(0), QStringLiteral("\\0")).toStdString() + ": " +
             problemName(problem, error))
{
}

} // namespace Vexlock
