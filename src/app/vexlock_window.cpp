#include "app/vexlock_window.h"

#include "app/event_pump.h"
#include "app/windows.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

namespace Vexlock {

namespace {
int s_stepsRunningEverywhere = 0;
}

void fitLabelsToText(QWidget* window)
{
    // Labels keep their place and grow to their text, so a substitute font that is wider
    // than the one the layout was drawn for never cuts a caption short.
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->pixmap().isNull())
            continue;
        label->ensurePolished();
        const QSize hint = label->sizeHint();
        label->resize(qMax(label->width(), hint.width()), qMax(label->height(), hint.height()));
    }
}

void useSharpBackground(QWidget* window)
{
    // Loading through QIcon picks background@2x.png on a high-density screen.
    if (auto* image = window->findChild<QLabel*>(QStringLiteral("Image1"))) {
        const QIcon background(QStringLiteral(":/images/background.png"));
        image->setPixmap(background.pixmap(QSize(388, 410), window->devicePixelRatioF()));
    }
}

void applyDialogBorder(QWidget* window)
{
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    window->setFixedSize(300, 400);
}

VexlockWindow::VexlockWindow(Opening opening, QWidget* parent)
    : QWidget(parent), m_opening(opening)
{
}

VexlockWindow::~VexlockWindow() = default;

void VexlockWindow::applyCommonLook()
{
    applyDialogBorder(this);
    fitLabelsToText(this);
    useSharpBackground(this);
    if (m_opening == Opening::Modal)
        setWindowModality(Qt::ApplicationModal);
}

bool VexlockWindow::anyStepRunning()
{
    return s_stepsRunningEverywhere > 0;
}

void VexlockWindow::centreOverMenu()
{
    const QWidget* menu = mainMenu();
    const QPoint centre = menu ? menu->geometry().center()
                               : screen()->availableGeometry().center();
    QRect client = geometry();
    client.moveCenter(centre);
    setGeometry(client);
}

void VexlockWindow::showPlainly()
{
    centreOverMenu();
    show();
    raise();
    activateWindow();
}

void VexlockWindow::runModally()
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

void VexlockWindow::goBack()
{
    if (m_opening == Opening::Modal && isStepRunning())
        m_closePending = true; // leaves the screen when the step has ended
    else
        hide();
    showMainMenu();
}

void VexlockWindow::closeEvent(QCloseEvent* event)
{
    // The close box acts as Back: the window only hides, and the menu comes back.
    event->ignore();
    goBack();
}

void VexlockWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_modalLoop && !event->spontaneous())
        m_modalLoop->quit();
}

void VexlockWindow::setStatus(Status status)
{
    if (auto* field = findChild<QLineEdit*>(QStringLiteral("Edit6"))) {
        field->setText(statusText(status));
        // "Ожидание ответа" and longer texts overflow the field: show their beginning.
        field->setCursorPosition(0);
    }
}

void VexlockWindow::copyKey(const QLineEdit* keyField)
{
    QGuiApplication::clipboard()->setText(keyField->text());
    setStatus(Status::Copied);
}

bool VexlockWindow::runGuarded(const std::function<void()>& step)
{
    ++m_stepsRunning;
    ++s_stepsRunningEverywhere;
    bool ok = true;
    try {
        step();
    } catch (...) {
        ok = false;
    }
    --s_stepsRunningEverywhere;
    if (--m_stepsRunning == 0 && m_closePending) {
        m_closePending = false;
        hide();
    }
    return ok;
}

bool VexlockWindow::runStep(const std::function<void()>& step)
{
    const bool ok = runGuarded(step);
    if (!ok)
        setStatus(Status::Error);
    return ok;
}

} // namespace Vexlock
