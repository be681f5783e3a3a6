#include "app/application.h"
#include "app/main_menu_window.h"
#include "app/windows.h"
#include "io/byte_file.h"

#include <QIcon>

int main(int argc, char* argv[])
{
    // A closed pipe or the file-size limit then fails the step instead of ending the program.
    Vexlock::ignoreWriteSignals();
    // The application title comes before any window exists.
    QCoreApplication::setApplicationName(QStringLiteral("Vexlock"));
    QGuiApplication::setDesktopFileName(QStringLiteral("vexlock"));
    Vexlock::VexlockApplication app(argc, argv);
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/vexlock-%1.png").arg(size), QSize(size, size));
    app.setWindowIcon(icon);
    app.setQuitOnLastWindowClosed(false);

    Vexlock::createWindows();
    Form1->show();
    const int result = app.exec();
    Vexlock::destroyWindows();
    return result;
}
