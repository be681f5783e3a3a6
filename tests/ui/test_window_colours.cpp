// Under a dark desktop palette every window keeps the colours it was drawn with: dark text on
// its light picture, and edits, lists and buttons that read well on it.

#include "app/about_window.h"
#include "app/change_password_window.h"
#include "app/main_menu_window.h"
#include "app/window_registry.h"
#include "archive/decrypt_archive_window.h"
#include "archive/encrypt_archive_window.h"
#include "filecrypt/decrypt_file_window.h"
#include "filecrypt/encrypt_file_window.h"
#include "window_test_support.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTest>

#include <cmath>

using namespace Vexlock;
using namespace TestSupport;

namespace {

// Relative luminance and contrast ratio as WCAG 2 defines them; 4.5 is its floor for text.
double luminance(const QColor& c)
{
    // Linearizes one 0–255 sRGB channel: scaled values up to 0.03928 fall on the straight segment,
    // the rest on the 2.4 power curve, so 0 maps to 0 and 255 to 1.
    const auto channel = [](int value) {
        const double v = value / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // Weights the linear channels with green heaviest; pure white gives 1 and pure black 0.
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour always goes on top, so the ratio is at least 1; black on white gives (1 +
    // 0.05) / (0 + 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
constexpr double TextContrast = 4.5;

// The colours of KDE's Breeze Dark.
QPalette darkPalette()
{
    const QColor window(49, 54, 59);
    const QColor text(239, 240, 241);
    // The arguments run window text, button, light, dark, mid, text, bright text, base, window;
    // the three shades come from the window colour and the base is darker still, so a control that
    // follows this palette draws light text on dark ground.
    QPalette dark(text, window, window.lighter(130), window.darker(130), window.darker(115), text,
                  Qt::white, QColor(35, 38, 41), window);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::Highlight, QColor(61, 174, 233));
    dark.setColor(QPalette::HighlightedText, text);
    dark.setColor(QPalette::PlaceholderText, text.darker(150));
    return dark;
}

QWidget* windowNamed(const QString& name)
{
    // Looks the window up by object name among the seven created windows; an unknown name stops
    // the whole run rather than failing one row.
    for (QWidget* w : QList<QWidget*>{Form1, Form2, Form7, Form8, Form9, Form10, Form11})
        if (w->objectName() == name)
            return w;
    qFatal("no window %s", qPrintable(name));
}

// The mean colour of the background picture under a control.
QColor pictureUnder(const QWidget* control)
{
    const auto* image = control->parentWidget()->findChild<QLabel*>(QStringLiteral("Image1"));
    const QImage picture = image->pixmap().toImage();
    // The control's geometry is in its parent's coordinates; subtracting the picture label's
    // position gives pixmap pixels, taking the pixmap as drawn unscaled from the label's top-left,
    // and the intersection keeps the loop inside the image.
    const QRect under = control->geometry().translated(-image->pos()) & picture.rect();
    double r = 0, g = 0, b = 0;
    for (int y = under.top(); y <= under.bottom(); ++y) {
        for (int x = under.left(); x <= under.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
        }
    }
    const double n = double(under.width()) * under.height();
    return QColor(int(r / n), int(g / n), int(b / n));
}

// What a control draws its text in and on.
struct Colours
{
    QColor text;
    QColor ground; // invalid for a label: it stands on the picture
    // Defaulted equality compares both colours, so two labels' invalid grounds compare equal.
    bool operator==(const Colours&) const = default;
};

Colours coloursOf(const QWidget* control)
{
    const QPalette& p = control->palette();
    // Edits and item views draw their text on the base colour, and buttons on the button colour;
    // anything else, such as a label, is read through its foreground role and gets an invalid
    // ground, so the caller measures it against the picture.
    if (qobject_cast<const QLineEdit*>(control) || qobject_cast<const QAbstractItemView*>(control))
        return {p.color(QPalette::Text), p.color(QPalette::Base)};
    if (qobject_cast<const QAbstractButton*>(control))
        return {p.color(QPalette::ButtonText), p.color(QPalette::Button)};
    return {p.color(control->foregroundRole()), {}};
}

// Every control but the picture, of every stage.
QList<QWidget*> controlsOf(QWidget* window)
{
    QList<QWidget*> controls;
    // Only direct children count, so the controls are those placed on the window itself; children
    // that are windows of their own are skipped along with the picture.
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow() && child->objectName() != QLatin1String("Image1"))
            controls << child;
    return controls;
}

} // namespace

class TestWindowColours : public WindowTest
{
    Q_OBJECT

private:
    QPalette m_desktop;

private slots:
    void initTestCase() { m_desktop = QApplication::palette(); }
    // Restores the desktop palette before the shared cleanup, so each row starts from the palette
    // the run began with.
    void cleanup()
    {
        QApplication::setPalette(m_desktop);
        WindowTest::cleanup();
    }

    void readableUnderADarkPalette_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("darkFromTheStart");
        // Each of the seven windows gets two rows, fourteen in all.
        for (const char* name :
             {"TForm1", "TForm2", "TForm7", "TForm8", "TForm9", "TForm10", "TForm11"}) {
            QTest::addRow("%s, dark from the start", name) << name << true;
            QTest::addRow("%s, turned dark while open", name) << name << false;
        }
    }
    void readableUnderADarkPalette()
    {
        QFETCH(QString, window);
        QFETCH(bool, darkFromTheStart);
        // Recreating the windows under the dark palette checks what their construction picks up;
        // the other row changes the palette while the window is shown, which reaches the widgets
        // only as a palette change.
        if (darkFromTheStart) {
            destroyWindows();
            QApplication::setPalette(darkPalette());
            createWindows();
        }
        QWidget* w = windowNamed(window);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        if (!darkFromTheStart)
            QApplication::setPalette(darkPalette());

        QHash<QString, Colours> underDark;
        for (QWidget* control : controlsOf(w)) {
            const QString name = control->objectName();
            const Colours colours = coloursOf(control);
            underDark.insert(name, colours);
            if (colours.ground.isValid()) {
                QVERIFY2(contrast(colours.text, colours.ground) >= TextContrast, qPrintable(name));
                // Light, as the picture around it.
                QVERIFY2(luminance(colours.ground) > 0.6, qPrintable(name));
            } else {
                QVERIFY2(contrast(colours.text, pictureUnder(control)) >= TextContrast,
                         qPrintable(name));
            }
        }

        // The same colours as under the toolkit's own light palette: none follow the desktop.
        QApplication::setPalette(QApplication::style()->standardPalette());
        // Controls are matched by object name, so each must be found again among the direct
        // children under the same name.
        for (QWidget* control : controlsOf(w))
            QVERIFY2(coloursOf(control) == underDark.value(control->objectName()),
                     qPrintable(control->objectName()));
    }

    // What the screen shows: the captions of the first stage are drawn in dark ink.
    void captionsAreDrawnDark_data()
    {
        QTest::addColumn<QString>("window");
        for (const char* name : {"TForm2", "TForm7", "TForm8", "TForm9", "TForm10", "TForm11"})
            QTest::newRow(name) << name;
    }
    void captionsAreDrawnDark()
    {
        QFETCH(QString, window);
        destroyWindows();
        QApplication::setPalette(darkPalette());
        createWindows();
        QWidget* w = windowNamed(window);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QImage shot = w->grab().toImage();
        for (auto* label : w->findChildren<QLabel*>()) {
            if (label->isHidden() || label->text().isEmpty())
                continue;
            // Clipped to the window so a label reaching past its edge is not read outside the
            // grab.
            const QRect box = label->geometry().intersected(w->rect());
            double darkest = 1;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    darkest = std::min(darkest, luminance(shot.pixelColor(
                                                    QPoint(x, y) * shot.devicePixelRatio())));
            // Only the darkest pixel counts: antialiased glyph edges and the picture around them
            // are lighter, but the ink of a drawn caption must come close to black.
            QVERIFY2(darkest < 0.05, qPrintable(label->objectName()));
        }
    }
};

QTEST_MAIN(TestWindowColours)
#include "test_window_colours.moc"
