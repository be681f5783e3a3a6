#include "cli/reader_wait.h"

#include "cli/stop_signals.h"
#include "io/system_calls.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vexlock::Cli {

namespace {

// How long the wait sleeps between two looks for a reader: the kernel tells no writer that a
// reader came, so the pipe is tried again.
constexpr int RetryMs = 50;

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
        for (;;) {
            throwIfStopped();
            // Without a reader a write-only open fails at once (ENXIO) instead of blocking.
            m_fd = retryInterrupted([&name] {
                return ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            });
            if (m_fd >= 0 || errno != ENXIO)
                break;
            sleepUnlessStopped(RetryMs);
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
