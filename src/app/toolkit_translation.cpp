#include "app/toolkit_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace Vexlock {

bool installToolkitTranslation()
{
    // Russian whatever the locale, since every window is: an English "Open" beside
    // "Выберите исходный файл" would read as a fault. It lives as long as the application.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ru"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        qWarning("The toolkit's Russian translation (qtbase_ru.qm) is missing; its dialogs and "
                 "menus stay in English");
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace Vexlock
