// vexlock-cli: the program's files from a terminal, in scripts and with no display.

#include "cli/commands.h"
#include "cli/stop_signals.h"
#include "io/process_setup.h"

#include <QString>
#include <QStringList>

#include <clocale>

int main(int argc, char** argv)
{
    Vexlock::prepareProcess();
    std::setlocale(LC_ALL, "");
    Vexlock::Cli::installStopHandlers();

    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return Vexlock::Cli::run(args);
}
