#include "cli/terminal_echo.h"

#include <cerrno>
#include <csignal>
#include <iterator>

#include <termios.h>
#include <unistd.h>

namespace Vexlock::Cli {

namespace {

// The one terminal whose echo is off, for the job-control handlers.
volatile std::sig_atomic_t s_fd = -1;
termios s_saved{};
termios s_quiet{};
constexpr int JobSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
// Signals whose default action ends the program with no handler of its own to put the echo back
// (the stop signals, QUIT among them, have theirs).
constexpr int FatalSignals[] = {SIGALRM, SIGUSR1, SIGUSR2};
struct sigaction s_previous[4];
struct sigaction s_previousFatal[std::size(FatalSignals)];

void onContinue(int)
{
    const int saved = errno;
    if (s_fd >= 0)
        ::tcsetattr(s_fd, TCSANOW, &s_quiet);
    errno = saved;
}

// Stops as the default action would, with the echo back on while stopped.
void onStop(int signal)
{
    const int saved = errno;
    if (s_fd >= 0)
        ::tcsetattr(s_fd, TCSANOW, &s_saved);
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    struct sigaction mine;
    ::sigaction(signal, &standard, &mine);
    sigset_t only;
    sigset_t before;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, &before);
    ::raise(signal);
    // Here once continued.
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(signal, &mine, nullptr);
    if (s_fd >= 0)
        ::tcsetattr(s_fd, TCSANOW, &s_quiet);
    errno = saved;
}

// Ends the program as the default action would, with the echo back on.
void onFatal(int signal)
{
    if (s_fd >= 0)
        ::tcsetattr(s_fd, TCSANOW, &s_saved);
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(signal, &standard, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
}

} // namespace

EchoOff::EchoOff(int fd)
{
    if (s_fd >= 0 || ::tcgetattr(fd, &s_saved) != 0)
        return;
    s_quiet = s_saved;
    s_quiet.c_lflag &= ~tcflag_t(ECHO);
    s_quiet.c_lflag |= tcflag_t(ECHONL);
    s_fd = fd;
    m_active = true;

    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onStop;
    for (int i = 0; i < 3; ++i)
        ::sigaction(JobSignals[i], &action, &s_previous[i]);
    action.sa_handler = onContinue;
    ::sigaction(SIGCONT, &action, &s_previous[3]);
    action.sa_handler = onFatal;
    for (std::size_t i = 0; i < std::size(FatalSignals); ++i) {
        ::sigaction(FatalSignals[i], nullptr, &s_previousFatal[i]);
        // A signal the program was told to ignore stays ignored.
        if (s_previousFatal[i].sa_handler == SIG_DFL)
            ::sigaction(FatalSignals[i], &action, nullptr);
    }
    ::tcsetattr(fd, TCSAFLUSH, &s_quiet);
}

EchoOff::~EchoOff()
{
    if (!m_active)
        return;
    ::tcsetattr(s_fd, TCSAFLUSH, &s_saved);
    for (int i = 0; i < 3; ++i)
        ::sigaction(JobSignals[i], &s_previous[i], nullptr);
    ::sigaction(SIGCONT, &s_previous[3], nullptr);
    for (std::size_t i = 0; i < std::size(FatalSignals); ++i)
        ::sigaction(FatalSignals[i], &s_previousFatal[i], nullptr);
    s_fd = -1;
}

bool isTerminal(int fd)
{
    return ::isatty(fd) == 1;
}

} // namespace Vexlock::Cli
