#include "ui/vexlock_window.h"

#include "io/event_pump.h"
#include "ui/accessibility.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetricsF>
#include <QIcon>
#include <QLabel>
#include <QPixmapCache>
#include <QPointer>
#include <QScreen>
#include <QtMath>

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

namespace {

// Whether a label grown to place would cover a control it did not cover at its own size. Only
// controls that start as shown or hidden as the label count: the others belong to other stages.
bool coversNewControl(const QLabel* label, const QRect& place)
{
    if (!label->parentWidget()->rect().contains(place) &&
        label->parentWidget()->rect().contains(label->geometry()))
        return true; // it would run off the window's edge
    for (const QObject* object : label->parentWidget()->children()) {
        const auto* other = qobject_cast<const QWidget*>(object);
        const auto* picture = qobject_cast<const QLabel*>(other);
        if (!other || other == label || other->isWindow() ||
            (picture && !picture->pixmap().isNull()) || other->isHidden() != label->isHidden())
            continue;
        if (place.intersects(other->geometry()) && !label->geometry().intersects(other->geometry()))
            return true;
    }
    return false;
}

QRect grownPlace(const QLabel* label)
{
    // Wide enough for the text's ink: the size hint rounds the advance up, and that pixel alone
    // could cover a neighbour and make the text smaller for nothing.
    const QMargins margins = label->contentsMargins();
    const int textWidth = qCeil(QFontMetricsF(label->font()).boundingRect(label->text()).right()) +
                          margins.left() + margins.right() + 2 * label->margin();
    return {label->pos(), QSize(qMax(label->width(), textWidth),
                                qMax(label->height(), label->sizeHint().height()))};
}

} // namespace

void fitLabelsToText(QWidget* window)
{
    // Labels keep their place and grow to their text, so a substitute font that is wider than
    // the one the layout was drawn for never cuts a caption short. Where growing would cover
    // a neighbour, the text gets a little smaller instead.
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->pixmap().isNull())
            continue;
        label->ensurePolished();
        const QString style = label->styleSheet();
        QRect place = grownPlace(label);
        const int minimum = QFontInfo(label->font()).pixelSize() * 3 / 4;
        for (int px = QFontInfo(label->font()).pixelSize() - 1;
             px >= minimum && coversNewControl(label, place); --px) {
            label->setStyleSheet(style + QStringLiteral(" font-size: %1px;").arg(px));
            label->ensurePolished();
            place = grownPlace(label);
        }
        label->setGeometry(place);
    }
}

void useSharpBackground(QLabel* image)
{
    // Loading through QIcon picks background@2x.png on a high-density screen. Decoded once for
    // all seven windows.
    const qreal density = image->devicePixelRatioF();
    const QString key = QStringLiteral("vexlock-background@%1").arg(density);
    QPixmap background;
    if (!QPixmapCache::find(key, &background)) {
        background =
            QIcon(QStringLiteral(":/images/background.png")).pixmap(QSize(388, 410), density);
        QPixmapCache::insert(key, background);
    }
    image->setPixmap(background);
    markDecorative(image);
}

void applyDialogBorder(QWidget* window)
{
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    window->setFixedSize(300, 400);
}

VexlockWindow::VexlockWindow(Opening opening, QWidget* parent) : QWidget(parent), m_opening(opening)
{
}

VexlockWindow::~VexlockWindow() = default;

void VexlockWindow::applyCommonLook(QLabel* background)
{
    applyDialogBorder(this);
    fitLabelsToText(this);
    useSharpBackground(background);
    if (m_opening == Opening::Modal)
        setWindowModality(Qt::ApplicationModal);
}

bool VexlockWindow::anyStepRunning()
{
    // A password check waiting on a pipe pumps events as a step does.
    return s_stepsRunningEverywhere > 0 || EventPump::anyRunning();
}

void VexlockWindow::prepareProgramEnd()
{
    s_programEnding = true;
    if (anyStepRunning())
        EventPump::abortAllSteps();
}

void VexlockWindow::centreOverMenu()
{
    const QWidget* menu = mainMenu();
    const QPoint centre = menu ? menu->geometry().center() : screen()->availableGeometry().center();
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
    // A modal window stays until its step ends, and a step on an endless source never
    // does: there the close box ends the program, as closing the menu does.
    if (!s_programEnding && m_opening == Opening::Modal && isStepRunning() && s_mainMenu)
        s_mainMenu->close();
    // Once the program ends every window closes; otherwise the close box acts as Back.
    if (s_programEnding) {
        event->accept();
        return;
    }
    event->ignore();
    goBack();
}

void VexlockWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_modalLoop && !event->spontaneous())
        m_modalLoop->quit();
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

} // namespace Vexlock
