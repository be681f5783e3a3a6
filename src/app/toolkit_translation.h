#pragma once

namespace Vexlock {

// Puts the toolkit's own texts (the file dialogs, the edits' context menus, the buttons of
// message boxes) into Russian. Call once the application object exists. Returns false, and
// the toolkit speaks English, when the system has no Russian translation of it.
bool installToolkitTranslation();

} // namespace Vexlock
