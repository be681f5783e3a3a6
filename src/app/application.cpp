#include "app/application.h"

#include "io/event_pump.h"
#include "ui/error_report.h"

namespace Vexlock {

bool VexlockApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const StepAborted&) {
        return true;
    } catch (...) {
        ErrorReport::show(ErrorReport::messageOf(std::current_exception()));
        return true;
    }
}

} // namespace Vexlock
