#pragma once

#include <QApplication>
#include <QString>

#include <functional>

namespace Vexlock {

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
};

// Last resort for failures that escape an event handler.
class VexlockApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace Vexlock
