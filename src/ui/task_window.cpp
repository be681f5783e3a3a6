#include "ui/task_window.h"

#include "io/event_pump.h"
#include "io/internal_error.h"
#include "ui/window_look.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QScreen>

namespace Vexlock {

namespace {
int s_stepsRunningEverywhere = 0;
bool s_programEnding = false;
QPointer<QWidget> s_mainMenu;
} // namespace

void setMainMenu(QWidget* menu)
{
    s_mainMenu = menu;
    s_programEnding = false;
}

QWidget* mainMenu()
{
    return s_mainMenu;
}

void showMainMenu()
{
    if (!s_mainMenu)
        return;
    s_mainMenu->show();
    s_mainMenu->raise();
    s_mainMenu->activateWindow();
}

TaskWindow::TaskWindow(Opening opening, QWidget* parent) : QWidget(parent), m_opening(opening) {}

TaskWindow::~TaskWindow() = default;

void TaskWindow::applyCommonLook(QLabel* background)
{
    applyDialogBorder(this);
    // Before the labels are polished, which fixes the palette of one with a style sheet.
    useLightPalette(this);
    fitLabelsToText(this);
    fitButtonsToText(this);
    useSharpBackground(background);
    if (m_opening == Opening::Modal)
        setWindowModality(Qt::ApplicationModal);
}

bool TaskWindow::anyStepRunning()
{
    // A password check waiting on a pipe pumps events as a step does.
    return s_stepsRunningEverywhere > 0 || EventPump::anyRunning();
}

void TaskWindow::prepareProgramEnd()
{
    s_programEnding = true;
    if (anyStepRunning())
        EventPump::abortAllSteps();
}

void TaskWindow::centreOverMenu()
{
    const QWidget* menu = mainMenu();
    const QPoint centre = menu ? menu->geometry().center() : screen()->availableGeometry().center();
    QRect client = geometry();
    client.moveCenter(centre);
    setGeometry(client);
}

void TaskWindow::showPlainly()
{
    centreOverMenu();
    show();
    raise();
    activateWindow();
}

void TaskWindow::runModally()
{
    centreOverMenu();
    QEventLoop loop;
    m_modalLoop = &loop;
    show();
    raise();
    activateWindow();
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    m_modalLoop = nullptr;
}

void TaskWindow::goBack()
{
    if (m_opening == Opening::Modal && isStepRunning())
        m_closePending = true; // leaves the screen when the step has ended
    else
        hide();
    showMainMenu();
}

void TaskWindow::closeEvent(QCloseEvent* event)
{
    // Once the program ends every window closes.
    if (s_programEnding) {
        event->accept();
        return;
    }
    // A modal window stays until its step ends, and a step on an endless source never does:
    // a window that reads such sources has its close box stop that step, and no other
    // window's, at its next pump; the window then shows the step's failure. Elsewhere the step
    // runs on, as after Back, and the window shows its outcome when opened again.
    if (m_closeBoxStopsSteps) {
        for (EventPump* pump : std::as_const(m_stepPumps))
            pump->stop();
    }
    event->ignore();
    goBack();
}

void TaskWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_modalLoop && !event->spontaneous())
        m_modalLoop->quit();
}

bool TaskWindow::runGuarded(const std::function<void(EventPump& pump)>& step)
{
    ++m_stepsRunning;
    ++s_stepsRunningEverywhere;
    bool ok = true;
    {
        EventPump pump;
        m_stepPumps.append(&pump);
        try {
            step(pump);
        } catch (const InternalError& e) {
            // The window shows only "Ошибка"; the reason goes where the desktop's journal keeps it.
            qCritical("vexlock: internal error: %s", e.what());
            ok = false;
        } catch (...) {
            ok = false;
        }
        m_stepPumps.removeOne(&pump);
    }
    --s_stepsRunningEverywhere;
    if (--m_stepsRunning == 0 && m_closePending) {
        m_closePending = false;
        hide();
    }
    return ok;
}

} // namespace Vexlock
