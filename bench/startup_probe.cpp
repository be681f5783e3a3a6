// Started by the benchmark's start-up section: shows either the program's main menu, made as
// the program makes it, or a bare window of the same size with one label, and ends the moment it is
// first drawn, printing "shown". The benchmark times the process from its start to that line.
//
//   vexlock_startup_probe [--bare]

#include "app/application.h"
#include "app/main_menu_window.h"
#include "app/window_registry.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

class ExitWhenShown : public QObject
{
protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
            ::_exit(0); // tearing down is not start-up
        }
        return false;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    ExitWhenShown watcher;
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) {
        QApplication app(argc, argv);
        QWidget window;
        window.setFixedSize(300, 400);
        // One line of text, so the bare window too loads a font and draws glyphs.
        QLabel label(QStringLiteral("Зашифровать файл"), &window);
        label.move(64, 110);
        window.installEventFilter(&watcher);
        window.show();
        return app.exec();
    }
    return Vexlock::runProgram(argc, argv, [&watcher] { Form1->installEventFilter(&watcher); });
}
