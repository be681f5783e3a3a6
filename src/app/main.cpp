/*
 * Program entry: prepares the process, then runs the windows and event loop.
 */
#include "app/application.h"
#include "io/process_setup.h"

int main(int argc, char* argv[])
{
    Vexlock::prepareProcess();
    return Vexlock::runProgram(argc, argv);
}
