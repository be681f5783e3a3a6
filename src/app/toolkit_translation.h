#pragma once

namespace Vexlock {

// Puts the toolkit's own texts (the file dialogs, the edits' context menus, the buttons of
// message boxes) into Russian. Call once the application object exists. Returns false, and
// the toolkit speaks English, when the system has no Russian translation of it.
bool installToolkitTranslation();

// Makes the toolkit's idea of the system locale Russian, so that the file dialogs' lists give
// sizes, type names and dates in Russian too, as the rest of the windows. Call before the
// application object is made: the toolkit reads the locale variables then. The C library keeps
// the user's locale, so nothing needs a Russian locale to be generated.
void useRussianLocale();

} // namespace Vexlock
