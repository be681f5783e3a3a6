#include "app/application.h"

#include "app/main_menu_window.h"
#include "app/start_arguments.h"
#include "app/toolkit_translation.h"
#include "app/window_registry.h"
#include "io/event_pump.h"
#include "ui/error_report.h"
#include "ui/window_look.h"

#include <QIcon>
#include <QPixmap>

namespace Vexlock {

bool VexlockApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const StepAborted&) {
        return true;
    } catch (...) {
        ErrorReport::show(ErrorReport::messageOf(std::current_exception()));
        return true;
    }
}

namespace {

// The program icon in its six sizes. Decoding them and handing all six to the window system
// takes several milliseconds, so it comes right after the menu's first drawing.
void setProgramIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addPixmap(
            QPixmap::fromImage(readPicture(QStringLiteral(":/icons/vexlock-%1.png").arg(size))));
    QApplication::setWindowIcon(icon);
}

class FirstDrawing : public QObject
{
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    setProgramIcon();
                    createTaskWindows();
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

} // namespace

int runProgram(int& argc, char** argv, const std::function<void()>& windowsMade)
{
    // The application title comes before any window exists.
    QCoreApplication::setApplicationName(QStringLiteral("Vexlock"));
    QGuiApplication::setDesktopFileName(QStringLiteral("vexlock"));
    useRussianLocale();
    CommandLine commandLine(argc, argv);
    VexlockApplication app(commandLine.toolkitArgc(), commandLine.toolkitArgv());
    const StartRequest start = readStartArguments(commandLine.remaining());
    reportStartProblems(start.problems);
    app.setQuitOnLastWindowClosed(false);
    installToolkitTranslation();

    // The menu is drawn before the other windows are made, so it appears at once; they are
    // made, in their order, right after its first drawing, and before any of its buttons acts.
    createMainMenu();
    FirstDrawing firstDrawing;
    Form1->installEventFilter(&firstDrawing);
    if (windowsMade)
        windowsMade();
    // A window opened for a file comes without the menu's first drawing.
    if (start.file)
        setProgramIcon();
    showFirstWindow(start.file);
    const int result = app.exec();
    destroyWindows();
    return result;
}

} // namespace Vexlock
