#include "window_test_support.h"

#include "app/main_menu_window.h"

namespace TestSupport {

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
