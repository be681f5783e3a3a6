#include "app/bundled_font.h"

#include "build_config.h"

#include <QFontDatabase>

namespace Vexlock {

void registerBundledFont()
{
#if VEXLOCK_BUNDLE_FONT
    // Once per process: each call would add another copy to the font database.
    static const bool registered =
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Ubuntu-R.ttf")) >= 0;
    if (!registered)
        qWarning("The bundled Ubuntu font could not be loaded; a substitute draws the titles");
#endif
}

} // namespace Vexlock
