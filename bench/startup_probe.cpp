// Started by the benchmark's start-up section: starts as the program does, with the main menu,
// prints "shown" and ends once the menu is first drawn. The benchmark times the process from its
// start to that line, against the reference program's window (startup_reference.cpp).

#include "app/application.h"
#include "app/main_menu_window.h"
#include "app/window_registry.h"
#include "exit_when_drawn.h"
#include "io/process_setup.h"

int main(int argc, char* argv[])
{
    Vexlock::prepareProcess();
    ExitWhenDrawn watcher;
    return Vexlock::runProgram(argc, argv, [&watcher] { Form1->installEventFilter(&watcher); });
}
