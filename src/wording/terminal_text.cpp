#include "wording/terminal_text.h"

#include <QList>

namespace Vexlock::TerminalText {

namespace {

// Default-ignorable characters outside the format category: a terminal shows them as nothing.
bool showsAsNothing(char32_t c)
{
    return c == 0x034f || c == 0x115f || c == 0x1160 || c == 0x17b4 || c == 0x17b5 ||
           (c >= 0x180b && c <= 0x180f) || c == 0x3164 || (c >= 0xfe00 && c <= 0xfe0f) ||
           c == 0xffa0 || (c >= 0xe0100 && c <= 0xe01ef);
}

// Characters a terminal may act on or that show as nothing: controls, format characters
// (direction marks), line and paragraph separators, surrogates, unassigned code points, and
// private use ones (fonts draw them as they like; zsh's line editor reads some as raw bytes).
bool printsAsItself(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return !showsAsNothing(c);
    }
}

// Always the full number of digits: a \u escape takes up to four, so a digit after it stays
// a character of its own.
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

QString byteEscaped(char byte)
{
    return QStringLiteral("\\x%1").arg(uchar(byte), 2, 16, QLatin1Char('0'));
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
            ansi += byteEscaped(bytes[i]);
            needsAnsi = true;
            ++i;
            continue;
        }
        const QString character = QString::fromUcs4(&c, 1);
        const QByteArray sequence = bytes.mid(i, n);
        i += n;
        if (!printsAsItself(c)) {
            // A shell reads \u escapes by its locale (bash leaves them as they are under C,
            // zsh refuses them); the bytes read the same under every locale.
            if (c < 0x80)
                ansi += escaped(c);
            else
                for (const char byte : sequence)
                    ansi += byteEscaped(byte);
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

} // namespace Vexlock::TerminalText
