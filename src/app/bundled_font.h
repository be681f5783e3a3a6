#pragma once

namespace Vexlock {

// Makes the Ubuntu font the layouts were drawn for available to every window, also where the
// system has none. Call once the application object exists and before the first window.
void registerBundledFont();

} // namespace Vexlock
