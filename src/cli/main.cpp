// vexlock-cli: the program's files from a terminal, in scripts and with no display.

#include "cli/commands.h"
#include "cli/language.h"
#include "cli/messages.h"
#include "cli/stop_signals.h"
#include "io/process_setup.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <clocale>

int main(int argc, char** argv)
{
    using namespace Vexlock::Cli;
    Vexlock::prepareProcess();
    std::setlocale(LC_ALL, "");
    // Help texts name the program as users type it, wherever it was started from.
    char name[] = "vexlock-cli";
    int appArgc = 1;
    char* appArgv[] = {name, nullptr};
    QCoreApplication app(appArgc, appArgv);
    chooseLanguage();
    installStopHandlers();

    // A name whose bytes are not UTF-8 would become text naming another file; refused as a
    // whole before anything runs.
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView bytes(argv[i]);
        if (!bytes.isValidUtf8()) {
            printError(Tr::tr("argument '%1' holds bytes that do not read as UTF-8; such names "
                              "are not supported")
                           .arg(QString::fromUtf8(bytes)));
            return WrongUsage;
        }
        args << QString::fromUtf8(bytes);
    }
    return run(args);
}
