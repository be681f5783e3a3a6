// vexlock-cli: the program's files from a terminal, in scripts and with no display.

#include "cli/command_line.h"
#include "cli/language.h"
#include "cli/stop_signals.h"
#include "io/process_setup.h"

#include <QByteArrayList>
#include <QCoreApplication>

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

    QByteArrayList args;
    for (int i = 1; i < argc; ++i)
        args << QByteArray(argv[i]);
    return run(args);
}
