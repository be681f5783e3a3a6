#pragma once

#include "wording/core_error_text.h"

#include <QCoreApplication>
#include <QLocale>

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

} // namespace Vexlock::Cli
