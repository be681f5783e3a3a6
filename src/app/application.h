#pragma once

#include <QApplication>

#include <functional>

namespace Vexlock {

// Last resort for failures that escape an event handler.
class VexlockApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

// The program: sets the title, makes every window once, shows the menu (or opens the window of
// a file named on the command line) and runs the event loop until the menu closes. windowsMade
// runs once the windows exist (the start-up benchmark watches the menu appear).
int runProgram(int& argc, char** argv, const std::function<void()>& windowsMade = {});

} // namespace Vexlock
