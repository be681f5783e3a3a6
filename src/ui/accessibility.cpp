/*
 * Hides controls marked decorative from screen readers by giving their top-level window an
 * accessible interface that skips them. markDecorative installs the factory once per process and
 * sets a property on the control. The factory answers only for windows that have a decorative
 * direct child, leaving every other object to Qt's default.
 */
#include "ui/accessibility.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace Vexlock {

namespace {

const char* const DecorativeProperty = "vexlockDecorative";

bool isDecorative(const QObject* object)
{
    return object->property(DecorativeProperty).toBool();
}

// A window as Qt describes it, less its decorative children.
class WindowAccessible : public QAccessibleWidget
{
public:
    explicit WindowAccessible(QWidget* window) : QAccessibleWidget(window) {}

    // Children are recomputed on every call, so controls added or marked later are reflected
    // without any cached list going stale.
    int childCount() const override { return int(shownChildren().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> children = shownChildren();
        if (index < 0 || index >= children.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(children.at(index));
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        return int(shownChildren().indexOf(qobject_cast<QWidget*>(child->object())));
    }

private:
    QList<QWidget*> shownChildren() const
    {
        QList<QWidget*> children;
        for (QObject* object : widget()->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            // Child windows are left out along with decorative controls, since they are not part
            // of this window's own contents.
            if (child && !child->isWindow() && !isDecorative(child))
                children << child;
        }
        return children;
    }
};

QAccessibleInterface* windowAccessible(const QString&, QObject* object)
{
    auto* window = qobject_cast<QWidget*>(object);
    if (!window || !window->isWindow())
        return nullptr;
    // Returning nullptr lets Qt fall back to its own interface for windows with nothing
    // decorative.
    for (const QObject* child : window->children())
        if (isDecorative(child))
            return new WindowAccessible(window);
    return nullptr;
}

} // namespace

void markDecorative(QWidget* control)
{
    // The static initialiser runs the lambda on the first call only, so the factory is installed
    // once however many controls are marked.
    static const bool installed = [] {
        QAccessible::installFactory(windowAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    control->setProperty(DecorativeProperty, true);
}

} // namespace Vexlock
