/*
 * Fills closed standard descriptors with /dev/null, noting in s_wasOpen which ones were closed,
 * then ignores SIGPIPE and SIGXFSZ and sets the core limit to zero.
 */
#include "io/process_setup.h"

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Vexlock {

namespace {
// These stay true until prepareProcess() runs, so before it every stream counts as open.
bool s_wasOpen[3] = {true, true, true};
} // namespace

void prepareProcess()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1)
            continue;
        s_wasOpen[fd] = false;
        // open() takes the lowest free number, which is fd itself.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
}

bool standardStreamWasOpen(int fd)
{
    return fd < 0 || fd > 2 || s_wasOpen[fd];
}

} // namespace Vexlock
