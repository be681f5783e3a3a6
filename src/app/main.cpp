#include "app/application.h"

int main(int argc, char* argv[])
{
    return Vexlock::runProgram(argc, argv);
}
