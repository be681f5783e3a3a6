#pragma once

#include <QString>

#include <stdexcept>

namespace Vexlock {
class FileError;
class PasswordRecordError;
} // namespace Vexlock

namespace Vexlock::Cli {

// A step failed: exit status 1. The message names the file and the reason.
class StepFailure : public std::runtime_error
{
public:
    explicit StepFailure(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The password gate did not open: exit status 3.
class GateClosed : public std::runtime_error
{
public:
    explicit GateClosed(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The reason errno gives, in the user's language.
QString reasonText(int error);

// How messages name a file: «name», or the standard stream that "-" stands for.
QString shownName(const QString& path, bool output = false);

// The command line's own wording of the core's errors.
QString describe(const FileError& e);
// The same without the file's name, for a caller that names the file its own way.
QString describeProblem(const FileError& e);
QString describe(const PasswordRecordError& e);

// Writes "vexlock-cli: message" on standard error.
void printError(const QString& message);

} // namespace Vexlock::Cli
