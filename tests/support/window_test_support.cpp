#include "window_test_support.h"

#include "app/main_menu_window.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QUrl>

namespace TestSupport {

bool dropOn(QLineEdit* field, QMimeData* data)
{
    const QPoint at = field->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &drop);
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
