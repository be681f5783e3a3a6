/*
 * Checks the About window (Form2) opened from the menu (Form1): what its list shows, which widget
 * has the focus, and that its longest line can be scrolled into view. The menu's "Button3" opens
 * About, and its click returns only once About has closed. So checks that need the window up are
 * queued to run inside that click, and they end by pressing "Назад" ("Button1"). Widgets are found
 * by object name, and a missing one ends the whole run through qFatal.
 */
#include "app/about_window.h"
#include "app/main_menu_window.h"
#include "app/window_registry.h"
#include "window_test_support.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include <functional>

using namespace Vexlock;
using TestSupport::WindowTest;

namespace {

// The first six rows of the list, in order; the test expects the contact line and two empty rows
// after them, nine rows in all.
const QStringList FixedLines{
    "Vexlock 2",
    "Изменения:",
    "+Исправлено множество ошибок, включая ввод одного и того же пути исходного и "
    "зашифрованного файлов, вывод из строя программы при возникновении ошибки и т.д.",
    "+Поддержка русского пути к файлам",
    "+Новый дизайн",
    "+Усовершенствования в работе программы",
};
// The fixed words, one space, then the bug tracker that the package's metadata names.
const QString ContactLine =
    QStringLiteral("Вопросы и предложения https://github.com/vexlock/vexlock/issues");

QListWidget* list()
{
    auto* l = Form2->findChild<QListWidget*>(QStringLiteral("ListBox1"));
    if (!l)
        qFatal("no ListBox1");
    return l;
}

QStringList linesOf(const QListWidget* l)
{
    QStringList lines;
    for (int row = 0; row < l->count(); ++row)
        lines << l->item(row)->text();
    return lines;
}

QPushButton* button(QWidget* window, const char* name)
{
    auto* b = window->findChild<QPushButton*>(QString::fromLatin1(name));
    if (!b)
        qFatal("no %s", name);
    return b;
}

// Opens About from the menu, runs body while it is up, then presses its "Назад".
void whileAboutIsOpen(const std::function<void()>& body)
{
    // Queued, the lambda runs only once the event loop turns inside the click below, when About is
    // already shown; called at once it would run before About opened.
    QMetaObject::invokeMethod(
        Form2,
        [body] {
            body();
            button(Form2, "Button1")->click();
        },
        Qt::QueuedConnection);
    button(Form1, "Button3")->click(); // returns once the window has closed
}

} // namespace

class TestAboutWindow : public WindowTest
{
    Q_OBJECT

private slots:
    void showsTheNineLinesOnEveryVisit()
    {
        QList<QStringList> seen;
        for (int visit = 0; visit < 2; ++visit) {
            // Read inside the body, because About is hidden again by the time the click returns.
            bool aboutShown = false;
            whileAboutIsOpen([&] {
                aboutShown = Form2->isVisible() && list()->isVisible();
                seen << linesOf(list());
            });
            QVERIFY(aboutShown);
            QVERIFY(!Form2->isVisible());
            QVERIFY(Form1->isVisible());
        }
        QCOMPARE(seen.size(), 2);
        // Both visits must show the same rows, so a second visit neither adds nor loses lines.
        QCOMPARE(seen[1], seen[0]);

        const QStringList& lines = seen[0];
        QCOMPARE(lines.size(), 9);
        QCOMPARE(lines.first(), QStringLiteral("Vexlock 2"));
        QCOMPARE(lines.mid(0, 6), FixedLines);
        QCOMPARE(lines[6], ContactLine);
        // The last two rows are empty strings, not missing rows.
        QCOMPARE(lines[7], QString());
        QCOMPARE(lines[8], QString());
    }

    // The first stop of the tab order, "Назад", has the focus when the window first shows.
    void firstFocusIsBack()
    {
        QWidget* focused = nullptr;
        whileAboutIsOpen([&] {
            // The focus widget means something only once the window is active, so the check waits
            // for that before reading it.
            QVERIFY(QTest::qWaitForWindowActive(Form2));
            focused = QApplication::focusWidget();
        });
        QCOMPARE(focused, button(Form2, "Button1"));
    }

    // Every line, the long change note above all, can be read to its end by scrolling
    // sideways, with the default font and with a much wider one.
    void longLineCanBeScrolledIntoView_data()
    {
        QTest::addColumn<int>("pointSize");
        QTest::newRow("default font") << 0;
        QTest::newRow("large font") << 20;
    }
    void longLineCanBeScrolledIntoView()
    {
        QFETCH(int, pointSize);
        // Saves the application font and restores it when the test function returns, an early
        // return from a failed QCOMPARE included, so the font set below does not outlast this row.
        struct FontGuard
        {
            QFont previous = QApplication::font();
            ~FontGuard() { QApplication::setFont(previous); }
        } guard;
        if (pointSize > 0) {
            // The windows take the application font when they are made.
            destroyWindows();
            QFont large = guard.previous;
            large.setPointSize(pointSize);
            QApplication::setFont(large);
            createWindows();
        }
        Form2->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form2));
        QListWidget* l = list();
        QScrollBar* bar = l->horizontalScrollBar();
        QVERIFY(bar->isVisible());
        // The list must scroll sideways at all; 899 pixels is the exact range for the default font
        // and a lower bound for the larger one.
        QVERIFY2(bar->maximum() >= 899, qPrintable(QString::number(bar->maximum())));
        if (pointSize == 0)
            QCOMPARE(bar->maximum(), 899);

        bar->setValue(bar->maximum());
        // Room the style leaves between a row's edge and its text, plus one pixel.
        const int margin = l->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, l) + 1;
        for (int row = 0; row < l->count(); ++row) {
            const QListWidgetItem* item = l->item(row);
            const QRect place = l->visualItemRect(item);
            // Each row stays 15 pixels high under both fonts.
            QCOMPARE(place.height(), 15);
            const int textWidth = l->fontMetrics().horizontalAdvance(item->text());
            QVERIFY2(place.width() >= textWidth + 2 * margin, qPrintable(item->text()));
            // With the bar at its maximum, the end of each row's text, measured in viewport
            // coordinates, must lie within the viewport's width.
            QVERIFY2(place.left() + margin + textWidth <= l->viewport()->width(),
                     qPrintable(item->text()));
        }
        Form2->hide();
    }
};

QTEST_MAIN(TestAboutWindow)
#include "test_about_window.moc"
