#include "ui/window_look.h"

#include "ui/accessibility.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QIcon>
#include <QLabel>
#include <QPixmapCache>
#include <QtMath>

namespace Vexlock {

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
    // a neighbour, a "Sans" caption takes Ubuntu at its own size, the family whose widths the
    // boxes match (DejaVu Sans, "Sans" on Debian, runs up to 14 % wider); only where that
    // still covers one does the text get smaller, by as little as avoids it.
    const bool haveUbuntu = QFontDatabase::hasFamily(QStringLiteral("Ubuntu"));
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->pixmap().isNull())
            continue;
        label->ensurePolished();
        QString style = label->styleSheet();
        QRect place = grownPlace(label);
        if (haveUbuntu && coversNewControl(label, place) &&
            label->font().family() == QLatin1String("Sans")) {
            style += QStringLiteral(" font-family: \"Ubuntu\";");
            label->setStyleSheet(style);
            label->ensurePolished();
            place = grownPlace(label);
        }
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

} // namespace Vexlock
