#include "cli/language.h"

#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>

namespace Vexlock::Cli {

namespace {

QLocale s_locale(QLocale::English, QLocale::UnitedStates);

// The messages locale the C library would use: LC_ALL, then LC_MESSAGES, then LANG.
QString messagesLocaleName()
{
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

// Characters a terminal may act on or that show as nothing: controls, format characters
// (direction marks), line and paragraph separators, surrogates and unassigned code points.
bool printsAsItself(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return true;
    }
}

QString escaped(char32_t c)
{
    switch (c) {
    case U'\a':
        return QStringLiteral("\\a");
    case U'\b':
        return QStringLiteral("\\b");
    case U'\x1b':
        return QStringLiteral("\\e");
    case U'\f':
        return QStringLiteral("\\f");
    case U'\n':
        return QStringLiteral("\\n");
    case U'\r':
        return QStringLiteral("\\r");
    case U'\t':
        return QStringLiteral("\\t");
    case U'\v':
        return QStringLiteral("\\v");
    }
    if (c < 0x80)
        return QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    if (c < 0x10000)
        return QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
    return QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'));
}

// Length of the UTF-8 sequence at i that decodes to one character, or 0 where none does.
qsizetype sequenceAt(const QByteArray& bytes, qsizetype i, char32_t& c)
{
    for (qsizetype n = 1; n <= 4 && i + n <= bytes.size(); ++n) {
        const QByteArray piece = bytes.mid(i, n);
        const QString decoded = QString::fromUtf8(piece);
        if (decoded.toUtf8() == piece && decoded.toUcs4().size() == 1) {
            c = decoded.toUcs4().constFirst();
            return n;
        }
    }
    return 0;
}

} // namespace

QString shellQuoted(const QByteArray& bytes)
{
    QString plain;
    QString ansi; // the $'...' form, built alongside
    bool needsAnsi = false;
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t c = 0;
        const qsizetype n = sequenceAt(bytes, i, c);
        if (n == 0 || c == 0) {
            // A byte that is no UTF-8, or a NUL, which no name holds.
            ansi += QStringLiteral("\\x%1").arg(uchar(bytes[i]), 2, 16, QLatin1Char('0'));
            needsAnsi = true;
            ++i;
            continue;
        }
        const QString character = QString::fromUcs4(&c, 1);
        i += n;
        if (!printsAsItself(c)) {
            ansi += escaped(c);
            needsAnsi = true;
            continue;
        }
        plain += c == U'\'' ? QStringLiteral("'\\''") : character;
        ansi += c == U'\'' || c == U'\\' ? QLatin1Char('\\') + character : character;
    }
    if (needsAnsi)
        return QStringLiteral("$'") + ansi + QLatin1Char('\'');
    return QLatin1Char('\'') + plain + QLatin1Char('\'');
}

QString withoutControls(const QString& text)
{
    QString shown;
    for (const char32_t c : text.toUcs4())
        shown += printsAsItself(c) ? QString::fromUcs4(&c, 1) : escaped(c);
    return shown;
}

void chooseLanguage()
{
    if (!wantsRussian())
        return;
    s_locale = QLocale(QLocale::Russian, QLocale::Russia);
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

QString shownName(const QString& path, bool output)
{
    if (isStandardStream(path))
        return output ? Tr::tr("standard output") : Tr::tr("standard input");
    return shellQuoted(path);
}

void printError(const QString& message)
{
    std::fprintf(stderr, "vexlock-cli: %s\n", qPrintable(message));
}

} // namespace Vexlock::Cli
