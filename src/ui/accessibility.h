#pragma once

class QWidget;

namespace Vexlock {

// Leaves a purely decorative control (the background picture) out of what screen readers are
// told: its window no longer lists it among its children.
void markDecorative(QWidget* control);

} // namespace Vexlock
