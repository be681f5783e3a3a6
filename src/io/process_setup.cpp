#include "io/process_setup.h"

#include <csignal>

namespace Vexlock {

void prepareProcess()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace Vexlock
