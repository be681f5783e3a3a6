/*
 * Chooses the language of messages once at start. Russian is chosen when the messages locale is
 * set, is not plain C or POSIX, and the system's first listed language starting with ru or en is
 * Russian; otherwise English. The choice sits in a file-level locale that messagesLocale and
 * messagesLanguage read, so both give English until chooseLanguage has run.
 */
#include "cli/language.h"

#include <QLibraryInfo>
#include <QTranslator>

namespace Vexlock::Cli {

namespace {

QLocale s_locale(QLocale::English, QLocale::UnitedStates);

// The messages locale the C library would use: LC_ALL, then LC_MESSAGES, then LANG.
QString messagesLocaleName()
{
    // The first non-empty variable wins: LC_ALL=C overrides LANG=ru_RU.UTF-8 and keeps English.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

bool isPlainC(const QString& name)
{
    return name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX") ||
           name.startsWith(QLatin1String("C."));
}

bool wantsRussian()
{
    if (isPlainC(messagesLocaleName()))
        return false;
    // The first language the user lists that the command line speaks.
    for (const QString& language : QLocale::system().uiLanguages()) {
        if (language.startsWith(QLatin1String("ru")))
            return true;
        if (language.startsWith(QLatin1String("en")))
            return false;
    }
    return false;
}

} // namespace

void chooseLanguage()
{
    if (!wantsRussian())
        return;
    s_locale = QLocale(QLocale::Russian, QLocale::Russia);
    // Static, because the application keeps only a pointer to each installed translator.
    static QTranslator own;
    if (own.load(QStringLiteral(":/i18n/vexlock-cli_ru.qm")))
        QCoreApplication::installTranslator(&own);
    static QTranslator qt;
    if (qt.load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qt);
}

QLocale messagesLocale()
{
    return s_locale;
}

Language messagesLanguage()
{
    return s_locale.language() == QLocale::Russian ? Language::Russian : Language::English;
}

} // namespace Vexlock::Cli
