// Under the desktop's own font, which may be larger than the 12 px the layouts were drawn for
// (qt6ct's default is 12 pt, some 16 px), every button caption and every status text that can
// stand in its place shows whole, while the places stay as drawn.

#include "app/about_window.h"
#include "app/change_password_window.h"
#include "app/main_menu_window.h"
#include "app/window_registry.h"
#include "archive/decrypt_archive_window.h"
#include "archive/encrypt_archive_window.h"
#include "filecrypt/decrypt_file_window.h"
#include "filecrypt/encrypt_file_window.h"
#include "ui/status.h"
#include "window_test_support.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QtMath>

using namespace Vexlock;
using TestSupport::showsWholeText;

namespace {

QList<QWidget*> allWindows()
{
    return {Form1, Form2, Form7, Form8, Form9, Form10, Form11};
}

QList<QLineEdit*> statusFields()
{
    QList<QLineEdit*> fields;
    for (QWidget* w : QList<QWidget*>{Form7, Form8, Form10, Form11})
        fields << w->findChild<QLineEdit*>(QStringLiteral("Edit6"));
    return fields;
}

QString nameOf(const QWidget* control)
{
    return control->window()->objectName() + QLatin1Char(' ') + control->objectName();
}

// Whether the caption stays inside the box in which the style draws it, which clips it.
bool captionFits(const QPushButton* button, const QFont& font)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QRect box = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    if (!option.icon.isNull())
        box.setLeft(box.left() + option.iconSize.width() + 4);
    const QFontMetricsF metrics(font);
    return metrics.horizontalAdvance(button->text()) <= box.width() &&
           metrics.height() <= box.height();
}

QFont sized(const QFont& font, int px)
{
    QFont f = font;
    f.setPixelSize(px);
    return f;
}

} // namespace

class TestDesktopFonts : public QObject
{
    Q_OBJECT

private:
    QFont m_original;
    QMap<QString, QRect> m_drawn; // every control's place under the layout's own font

    static QFont desktopFont()
    {
        QFETCH(QString, family);
        QFETCH(int, points);
        QFETCH(int, pixels);
        QFont font(family);
        if (points > 0)
            font.setPointSize(points);
        else
            font.setPixelSize(pixels);
        return font;
    }

    static void remakeWindowsUnder(const QFont& font)
    {
        // The windows take the application font when they are made.
        destroyWindows();
        QApplication::setFont(font);
        createWindows();
    }

private slots:
    void initTestCase()
    {
        m_original = QApplication::font();
        remakeWindowsUnder(sized(QFont(QStringLiteral("Sans Serif")), 12));
        for (QWidget* w : allWindows())
            for (QWidget* control : w->findChildren<QWidget*>())
                if (!control->isWindow())
                    m_drawn.insert(nameOf(control), control->geometry());
    }
    void cleanupTestCase()
    {
        destroyWindows();
        QApplication::setFont(m_original);
    }

    void fonts_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("pixels");
        QTest::newRow("the layout's 12 px") << "Sans Serif" << 0 << 12;
        QTest::newRow("qt6ct's default, 12 pt") << "Sans Serif" << 12 << 0;
        QTest::newRow("14 pt") << "Sans Serif" << 14 << 0;
        QTest::newRow("DejaVu Serif 12 pt") << "DejaVu Serif" << 12 << 0;
    }

    // A caption that fits keeps the desktop's font; one that does not takes the largest size
    // of the desktop's family at which it fits. No control moves or grows for it.
    void buttonCaptionsShowWhole_data() { fonts_data(); }
    void buttonCaptionsShowWhole()
    {
        const QFont desktop = desktopFont();
        remakeWindowsUnder(desktop);
        const int desktopPx = QFontInfo(desktop).pixelSize();
        for (QWidget* w : allWindows()) {
            for (QPushButton* button : w->findChildren<QPushButton*>()) {
                if (button->text().isEmpty())
                    continue;
                const QString name = nameOf(button);
                QCOMPARE(button->geometry(), m_drawn.value(name));
                const QFont font = button->font();
                QVERIFY2(captionFits(button, font), qPrintable(name));
                QCOMPARE(QFontInfo(font).family(), QFontInfo(desktop).family());
                const int px = QFontInfo(font).pixelSize();
                if (captionFits(button, desktop))
                    QCOMPARE(px, desktopPx);
                else
                    QVERIFY2(px < desktopPx && !captionFits(button, sized(desktop, px + 1)),
                             qPrintable(QStringLiteral("%1 at %2 px").arg(name).arg(px)));
            }
        }
        for (QWidget* w : allWindows())
            for (QWidget* control : w->findChildren<QWidget*>())
                if (!control->isWindow() && !qobject_cast<QLabel*>(control))
                    QCOMPARE(control->geometry(), m_drawn.value(nameOf(control)));
    }

    // Each status text that fits the field at the desktop's size, or at one down to 9 px
    // (three quarters of the layouts' 12 px), shows whole at the largest such size. The three that
    // fit only at a much smaller size
    // ("Ожидание ответа", "Архив не найден", "Скопировано в буфер обмена") keep the desktop's
    // font, start first, and are whole in the field's tool tip.
    void statusTextsShowWhole_data() { fonts_data(); }
    void statusTextsShowWhole()
    {
        const QFont desktop = desktopFont();
        remakeWindowsUnder(desktop);
        const int desktopPx = QFontInfo(desktop).pixelSize();
        const QList<Status> tooLong{Status::WaitingForAnswer, Status::ArchiveNotFound,
                                    Status::Copied};
        for (QLineEdit* field : statusFields()) {
            QCOMPARE(field->geometry(), QRect(91, 371, 84, 23));
            // The layout's own "Ожидание" is fitted as the window is made.
            QCOMPARE(field->text(), QStringLiteral("Ожидание"));
            QVERIFY2(showsWholeText(field),
                     qPrintable(
                         QStringLiteral("%1 at %2 px, %3 px wide")
                             .arg(nameOf(field))
                             .arg(QFontInfo(field->font()).pixelSize())
                             .arg(QFontMetricsF(field->font()).horizontalAdvance(field->text()))));
            for (int s = int(Status::Waiting); s <= int(Status::Error); ++s) {
                const auto status = Status(s);
                showStatus(field, status);
                const QString row = nameOf(field) + QLatin1Char(' ') + field->text();
                QCOMPARE(QFontInfo(field->font()).family(), QFontInfo(desktop).family());
                const int px = QFontInfo(field->font()).pixelSize();
                QCOMPARE(field->toolTip(), field->text());
                if (tooLong.contains(status)) {
                    QCOMPARE(px, desktopPx);
                    QVERIFY2(!showsWholeText(field), qPrintable(row));
                    QCOMPARE(field->cursorPosition(), 0);
                    continue;
                }
                QVERIFY2(showsWholeText(field), qPrintable(row));
                QVERIFY2(px <= desktopPx && px >= 9,
                         qPrintable(QStringLiteral("%1 at %2 px").arg(row).arg(px)));
                if (px < desktopPx) {
                    // One pixel larger would not do.
                    field->setFont(sized(desktop, px + 1));
                    QVERIFY2(!showsWholeText(field),
                             qPrintable(QStringLiteral("%1 at %2 px, %3 px wide")
                                            .arg(row)
                                            .arg(px + 1)
                                            .arg(QFontMetricsF(field->font())
                                                     .horizontalAdvance(field->text()))));
                }
            }
        }
    }
};

QTEST_MAIN(TestDesktopFonts)
#include "test_desktop_fonts.moc"
