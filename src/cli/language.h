#pragma once

#include "wording/core_error_text.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QLocale>
#include <QString>

namespace Vexlock::Cli {

// The command line's own texts: English in the source, translated through Qt Linguist.
struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(VexlockCli)
};

// Picks the messages' language and installs its translations, the command line's own and Qt's
// (for the option parser's texts): Russian under a Russian locale, English under any other,
// and always under a C or POSIX messages locale. Needs the QCoreApplication.
void chooseLanguage();

// The locale numbers are written in: the chosen language's.
QLocale messagesLocale();
// The chosen language, for the core's errors.
Language messagesLanguage();

// "-" as a path: standard input or output.
inline bool isStandardStream(const QString& path)
{
    return path == QLatin1String("-");
}

// How messages name a file: quoted as shellQuoted() quotes it, or the standard stream that "-"
// stands for.
QString shownName(const QString& path, bool output = false);

// A name or an argument as a shell takes it back when pasted: 'name' (a ' inside as '\''), or
// $'...' with escapes for control characters, invalid UTF-8 and other characters that do not
// print. Nothing a terminal would act on reaches it raw.
QString shellQuoted(const QByteArray& bytes);
inline QString shellQuoted(const QString& text)
{
    return shellQuoted(text.toUtf8());
}

// Text not made here (the option parser's) with its characters that do not print escaped.
QString withoutControls(const QString& text);

// Writes "vexlock-cli: message" on standard error.
void printError(const QString& message);

} // namespace Vexlock::Cli
