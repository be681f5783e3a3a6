/*
 * Holds the window-test helpers that need full widget headers. They measure whether a line edit
 * shows all its text, simulate a file manager's drop, and make and destroy the windows around each
 * WindowTest function.
 */
#include "window_test_support.h"

#include "app/main_menu_window.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QUrl>

namespace TestSupport {

bool showsWholeText(QLineEdit* field)
{
    // grab() paints the field, so it scrolls its text for the new cursor position before the
    // cursor rectangle is read.
    const auto cursorAt = [field](int position) {
        field->setCursorPosition(position);
        field->grab();
        return field->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
    };
    const int end = cursorAt(int(field->text().size()));
    const int start = cursorAt(0);
    const int width = qRound(QFontMetricsF(field->font()).horizontalAdvance(field->text()));
    return end - start >= width;
}

bool dropOn(QLineEdit* field, QMimeData* data)
{
    const QPoint at = field->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &drop);
    // Only the enter event's acceptance is reported. The drop is sent either way.
    return enter.isAccepted();
}

bool dropFileOn(QLineEdit* field, const QString& path)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    return dropOn(field, &data);
}

void WindowTest::init()
{
    Vexlock::createWindows();
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

void WindowTest::cleanup()
{
    Vexlock::setKeyGeneratorForTesting({});
    Vexlock::destroyWindows();
}

} // namespace TestSupport
