#pragma once

#include <QByteArray>
#include <QString>

namespace Vexlock::TerminalText {

// A name or an argument as a shell (bash, zsh) takes it back when pasted, under any locale:
// 'name' (a ' inside as '\''), or $'...' with escapes for control characters, and byte by byte
// (\xe2\x80\xae) for invalid UTF-8 and other characters that do not print. Nothing a terminal
// would act on reaches it raw. Both programs' messages on standard error quote names so.
QString shellQuoted(const QByteArray& bytes);
inline QString shellQuoted(const QString& text)
{
    return shellQuoted(text.toUtf8());
}

// Text not made here (an option parser's) with its characters that do not print escaped.
QString withoutControls(const QString& text);

} // namespace Vexlock::TerminalText
