#include "ui/window_look.h"

#include "ui/accessibility.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOptionFrame>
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

QPalette lightPalette()
{
    // The light colours of Qt's Fusion style.
    const QColor window(239, 239, 239);
    const QColor dark = window.darker(150);
    const QColor mid = window.darker(130);
    QPalette palette(Qt::black, window, window.lighter(150), dark, mid, Qt::black, Qt::white,
                     Qt::white, window);
    palette.setColor(QPalette::Midlight, mid.lighter(110));
    palette.setColor(QPalette::Shadow, dark.darker(135));
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::AlternateBase, QColor(247, 247, 247));
    palette.setColor(QPalette::Highlight, QColor(48, 140, 198));
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(145, 141, 126));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(255, 255, 220));
    palette.setColor(QPalette::ToolTipText, Qt::black);
    palette.setColor(QPalette::Link, QColor(0, 0, 255));
    palette.setColor(QPalette::LinkVisited, QColor(255, 0, 255));
    palette.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 128));
    const QColor disabledText(190, 190, 190);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Base, window);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(145, 141, 126));
    // Every role of every group counts as set, so none is taken from the desktop's palette,
    // then or after a change of theme.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto r = QPalette::ColorRole(role);
            if (r != QPalette::NoRole)
                palette.setBrush(group, r, palette.brush(group, r));
        }
    }
    return palette;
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

int widthMissingForText(const QLineEdit* edit)
{
    // The room QLineEdit gives its text: the style's contents rectangle less the text margins,
    // 2 px on either side, and a pixel for the cursor after the last character.
    QStyleOptionFrame panel;
    panel.initFrom(edit);
    panel.rect = edit->rect();
    panel.lineWidth = edit->hasFrame()
                          ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, edit)
                          : 0;
    panel.midLineWidth = 0;
    panel.state |= QStyle::State_Sunken;
    if (edit->isReadOnly())
        panel.state |= QStyle::State_ReadOnly;
    panel.features = QStyleOptionFrame::None;
    const QRect contents = edit->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &panel, edit)
                               .marginsRemoved(edit->textMargins());
    const int room = contents.width() - 2 * 2 - 1;
    const int text = qCeil(QFontMetricsF(edit->font()).horizontalAdvance(edit->text()));
    return qMax(0, text - room);
}

void useLightPalette(QWidget* window)
{
    // The controls stand on the light pink picture: under a dark desktop palette its light
    // text would all but vanish there. Each control is given the palette itself, since one
    // with a style sheet takes the application's and not its window's. Child windows (the
    // file dialogs, menus) keep the desktop's.
    static const QPalette light = lightPalette();
    window->setPalette(light);
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (!control->isWindow())
            control->setPalette(light);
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
