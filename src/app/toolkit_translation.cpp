#include "app/toolkit_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <clocale>

namespace Vexlock {

namespace {

// The file dialogs' type column names folders, drives and links through a context of its own
// ("QAbstractFileIconProvider"), which the Russian translation does not know yet: it still keeps
// those words under the file dialog's context, where they were before. They are taken from there.
class FileTypeNames : public QTranslator
{
public:
    FileTypeNames(const QTranslator* toolkit, QObject* parent)
        : QTranslator(parent), m_toolkit(toolkit)
    {
    }

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override
    {
        Q_UNUSED(disambiguation);
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        return m_toolkit->translate("QFileDialog", sourceText, nullptr, n);
    }

private:
    const QTranslator* m_toolkit;
};

} // namespace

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
    if (!QCoreApplication::installTranslator(translator))
        return false;
    return QCoreApplication::installTranslator(
        new FileTypeNames(translator, QCoreApplication::instance()));
}

void useRussianLocale()
{
    // The C library takes the user's locale now. When the application object asks it again,
    // under the variables set below, a system without the Russian locale refuses and the
    // user's stays; the toolkit reads the variables as names and formats from its own data.
    std::setlocale(LC_ALL, "");
    qputenv("LC_ALL", "ru_RU.UTF-8");
    qputenv("LANG", "ru_RU.UTF-8");
    // Before LC_ALL in the toolkit's list of languages, where the type names come from.
    qputenv("LANGUAGE", "ru");
}

} // namespace Vexlock
