#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace Vexlock {

class FileError;
class PasswordRecordError;

// The standard report of a failure that no step guards: a modal box titled "Vexlock" with
// the failure's message, from which the user may continue or end the program.
class ErrorReport
{
public:
    static void show(const QString& message);
    // Runs an unguarded handler; whatever it throws goes to the report.
    static void run(const std::function<void()>& handler);
    // Tests receive the message instead of a box.
    static void setHandlerForTesting(std::function<void(const QString&)> handler);
    // The message of a failure caught as std::current_exception().
    static QString messageOf(std::exception_ptr failure);
    // The core's errors in the windows' Russian.
    static QString describe(const FileError& e);
    static QString describe(const PasswordRecordError& e);
};

} // namespace Vexlock
