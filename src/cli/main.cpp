// vexlock-cli: the program's files from a terminal, in scripts and with no display.

#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/stop_signals.h"
#include "io/process_setup.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <clocale>

int main(int argc, char** argv)
{
    Vexlock::prepareProcess();
    std::setlocale(LC_ALL, "");
    Vexlock::Cli::installStopHandlers();

    // A name whose bytes are not UTF-8 would become text naming another file; refused as a
    // whole before anything runs.
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView bytes(argv[i]);
        if (!bytes.isValidUtf8()) {
            Vexlock::Cli::printError(
                QStringLiteral("аргумент «%1» содержит байты, которые не читаются как UTF-8; "
                               "такие имена не поддерживаются")
                    .arg(QString::fromUtf8(bytes)));
            return Vexlock::Cli::WrongUsage;
        }
        args << QString::fromUtf8(bytes);
    }
    return Vexlock::Cli::run(args);
}
