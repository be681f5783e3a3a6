#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class QEventLoop;
class QLabel;

namespace Vexlock {

class EventPump;

// The base of the six task windows (not of the main menu): the fixed 300 × 400 client area with a
// dialog border, its place over the main menu, Back (the close box acts as Back; a window whose
// steps may never end has it stop its running step first) and the bookkeeping of running steps.
// Windows are never destroyed before the program ends; closing one only hides it, so it keeps
// its stage and texts between visits.
class TaskWindow : public QWidget
{
    Q_OBJECT

public:
    enum class Opening
    {
        Plain,
        Modal
    };

    explicit TaskWindow(Opening opening, QWidget* parent = nullptr);
    ~TaskWindow() override;

    // Shows the window centred over the main menu and returns at once.
    void showPlainly();
    // Shows the window centred over the main menu and returns when it has closed.
    void runModally();

    bool isStepRunning() const { return m_stepsRunning > 0; }
    // True while any window's step runs (the menu uses it when the program is closed).
    static bool anyStepRunning();
    // The program is ending: steps still running stop at their next pump (their files are
    // closed as they unwind), and from now on every window closes when asked, also a modal
    // window whose step has not ended. The main menu calls it as it closes.
    static void prepareProgramEnd();

public slots:
    // Back: close this window and bring the main menu back. A modal window whose step is
    // running stays on the screen until the step has ended.
    void goBack();

protected:
    // Applies the common look once setupUi() has built the controls.
    void applyCommonLook(QLabel* background);

    // Runs one step with a pump of its own: any failure ends it (the step's own objects close
    // its files as they unwind) and is returned as false, so the caller writes "Ошибка" where it
    // belongs. Where the close box stops steps, it stops this one at its next pump (StepStopped).
    bool runGuarded(const std::function<void(EventPump& pump)>& step);

    // For a modal window with a source or an output that may never end: its close box stops the
    // running step at its next pump, then acts as Back. Otherwise the close box is Back and
    // nothing more.
    void letCloseBoxStopSteps(bool stops = true) { m_closeBoxStopsSteps = stops; }

    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void centreOverMenu();

    Opening m_opening;
    int m_stepsRunning = 0;
    QList<EventPump*> m_stepPumps; // of this window's running steps
    bool m_closePending = false;
    bool m_closeBoxStopsSteps = false;
    QEventLoop* m_modalLoop = nullptr;
};

// The main menu, which every Back brings back; set once it exists (a new menu is a new run).
void setMainMenu(QWidget* menu);
QWidget* mainMenu();
// Makes the main menu visible again and brings it to the front (every Back does this).
void showMainMenu();

} // namespace Vexlock
