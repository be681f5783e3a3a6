#pragma once

#include <QApplication>

namespace Vexlock {

// Last resort for failures that escape an event handler.
class VexlockApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace Vexlock
