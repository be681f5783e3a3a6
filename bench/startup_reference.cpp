// The start-up section's reference: the least a Qt Widgets program does to put a window on the
// screen, a 300 x 400 window with one button of Russian text, and nothing of Vexlock's (no
// library, resource or set-up of its own). It prints "shown" and ends once the window is first
// drawn, as the probe does.

#include "exit_when_drawn.h"

#include <QApplication>
#include <QPushButton>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ExitWhenDrawn watcher;
    QWidget window;
    window.setFixedSize(300, 400);
    // A button, so that this window too loads a font, polishes a control and draws glyphs.
    QPushButton button(QStringLiteral("Зашифровать файл"), &window);
    button.setGeometry(64, 110, 169, 34);
    window.installEventFilter(&watcher);
    window.show();
    return app.exec();
}
