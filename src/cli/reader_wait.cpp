#include "cli/reader_wait.h"

#include "cli/stop_signals.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vexlock::Cli {

namespace {

// How long the wait sleeps between two looks for a reader: the kernel tells no writer that a
// reader came, so the pipe is tried again.
constexpr long RetryNanoseconds = 50'000'000;

// Holds the stop signals back while it lives, so that one that comes after the last look at
// stopSignal() stays pending until the sleep lets it in and ends.
class StopSignalsHeld
{
public:
    StopSignalsHeld()
    {
        sigset_t stops;
        sigemptyset(&stops);
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&stops, signal);
        ::sigprocmask(SIG_BLOCK, &stops, &m_previous);
    }
    ~StopSignalsHeld() { ::sigprocmask(SIG_SETMASK, &m_previous, nullptr); }
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

    // Sleeps a short while, or until a signal comes, with the previous mask.
    void sleep() const
    {
        const timespec retry = {0, RetryNanoseconds};
        ::ppoll(nullptr, 0, &retry, &m_previous);
    }

private:
    sigset_t m_previous;
};

// Waits until a named pipe has a reader, and holds it open for writing meanwhile, so that the
// output's own open, which never blocks, finds the reader there. Any other name passes at once;
// a failure to open is left to the output's own open to report.
class ReaderWait
{
public:
    explicit ReaderWait(const QString& path)
    {
        const QByteArray name = ByteFile::nativeName(path);
        struct stat st;
        if (::stat(name.constData(), &st) != 0 || !S_ISFIFO(st.st_mode))
            return;
        const StopSignalsHeld held;
        for (;;) {
            throwIfStopped();
            // Without a reader a write-only open fails at once (ENXIO) instead of blocking.
            m_fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            if (m_fd >= 0 || (errno != ENXIO && errno != EINTR))
                break;
            held.sleep();
        }
    }
    ~ReaderWait()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ReaderWait(const ReaderWait&) = delete;
    ReaderWait& operator=(const ReaderWait&) = delete;

    // The pipe open for writing once a reader came; -1 for any other name or a failed open.
    int descriptor() const { return m_fd; }

private:
    int m_fd = -1;
};

} // namespace

ByteFile openInPlace(const QString& path, const QString& sourcePath)
{
    const ReaderWait reader(path);
    // A stop held back during the wait has come in by now.
    throwIfStopped();
    if (reader.descriptor() >= 0) {
        // The name may lead elsewhere after a long wait: a file put there meanwhile must not be
        // emptied and written over in place, so the pipe that was waited on is written.
        struct stat st;
        if (::fstat(reader.descriptor(), &st) != 0)
            throw FileError::system(FileOperation::OpenForWriting, path, errno);
        if (!S_ISFIFO(st.st_mode))
            throw FileError::system(FileOperation::Create, path, EEXIST);
        return ByteFile::forWriting(reader.descriptor(), path);
    }
    return ByteFile::createForWriting(path, sourcePath);
}

} // namespace Vexlock::Cli
