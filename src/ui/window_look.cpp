#include "ui/window_look.h"

#include "ui/accessibility.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmapCache>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QtMath>

#include <utility>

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

// The box in which the style draws a button's caption, beside its glyph if it has one.
QSize captionRoom(const QPushButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.rect = button->rect();
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    if (button->isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    const QRect contents =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    // The styles put 4 px between the glyph and the caption.
    const int glyph = option.icon.isNull() ? 0 : option.iconSize.width() + 4;
    return {contents.width() - glyph, contents.height()};
}

// The box in which an edit draws its text: the style's contents rectangle less the text
// margins, 2 px on either side, and a pixel for the cursor after the last character.
QSize textRoom(const QLineEdit* edit)
{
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
    return {contents.width() - 2 * 2 - 1, contents.height()};
}

// Whether one line of text in font stays inside room: the toolkit clips what runs over.
bool fitsInto(const QString& text, const QFont& font, QSize room)
{
    const QFontMetricsF metrics(font);
    return qCeil(metrics.horizontalAdvance(text)) <= room.width() &&
           qCeil(metrics.height()) <= room.height();
}

// The pixel size of the font the layouts were drawn for.
constexpr int LayoutPixelSize = 12;

// Gives the control the largest pixel size of its inherited font, down to the one minimum
// gives for the inherited size, at which its text fits into room; the inherited font itself
// where it fits there or nowhere.
void fitFontSize(QWidget* control, const QString& text, QSize room, int (*minimum)(int px))
{
    if (control->testAttribute(Qt::WA_SetFont))
        control->setFont(QFont()); // what the window, and so the desktop, gives it
    const QFont inherited = control->font();
    if (text.isEmpty() || fitsInto(text, inherited, room))
        return;
    const int px = QFontInfo(inherited).pixelSize();
    for (int smaller = px - 1; smaller >= qMax(1, minimum(px)); --smaller) {
        QFont font = inherited;
        font.setPixelSize(smaller);
        if (fitsInto(text, font, room)) {
            QFont sizeOnly; // the family and the rest stay inherited
            sizeOnly.setPixelSize(smaller);
            control->setFont(sizeOnly);
            return;
        }
    }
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

void fitButtonsToText(QWidget* window)
{
    // The layouts were drawn for a 12 px font; a desktop's may be larger (qt6ct's own is some
    // 16 px), and a button's place cannot grow without covering its neighbours.
    for (QPushButton* button : window->findChildren<QPushButton*>())
        fitFontSize(button, button->text(), captionRoom(button), [](int) { return 1; });
}

void fitEditFontToText(QLineEdit* edit)
{
    // Down to three quarters of the layouts' own size: a text that needs less would be too
    // small to read, and the field shows it from its start, whole in its tool tip.
    fitFontSize(edit, edit->text(), textRoom(edit), [](int) { return LayoutPixelSize * 3 / 4; });
}

int widthMissingForText(const QLineEdit* edit)
{
    const int text = qCeil(QFontMetricsF(edit->font()).horizontalAdvance(edit->text()));
    return qMax(0, text - textRoom(edit).width());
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

QImage readPicture(const QString& path)
{
    // Named as PNG and not left to detection: detecting a format, even from a file's suffix,
    // loads every image-format plugin of the system to ask it.
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

namespace {

QString denseFile(QString path)
{
    return path.replace(QLatin1String(".png"), QLatin1String("@2x.png"));
}

} // namespace

QIcon glyphIcon(const QString& path)
{
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(readPicture(path)));
    const QString dense = denseFile(path);
    if (QFile::exists(dense))
        icon.addPixmap(QPixmap::fromImage(readPicture(dense)));
    return icon;
}

void useSharpBackground(QLabel* image)
{
    // background@2x.png on a dense screen, scaled to the density; decoded once for all seven
    // windows.
    const qreal density = image->devicePixelRatioF();
    const QString key = QStringLiteral("vexlock-background@%1").arg(density);
    QPixmap background;
    if (!QPixmapCache::find(key, &background)) {
        const QString path = QStringLiteral(":/images/background.png");
        QImage picture = readPicture(density > 1 ? denseFile(path) : path);
        const QSize pixels = (QSizeF(388, 410) * density).toSize();
        if (picture.size() != pixels)
            picture = picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        picture.setDevicePixelRatio(density);
        // Moved in, the opaque picture becomes the pixmap's own pixels: no copy of them.
        background = QPixmap::fromImage(std::move(picture));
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
