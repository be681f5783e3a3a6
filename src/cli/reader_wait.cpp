#include "cli/reader_wait.h"

#include "cli/stop_signals.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vexlock::Cli {

namespace {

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
            // Blocks until a reader opens the pipe; the stop handlers interrupt it (no
            // SA_RESTART).
            m_fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (m_fd >= 0 || errno != EINTR)
                break;
        }
        throwIfStopped();
    }
    ~ReaderWait()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ReaderWait(const ReaderWait&) = delete;
    ReaderWait& operator=(const ReaderWait&) = delete;

private:
    int m_fd = -1;
};

} // namespace

ByteFile openInPlace(const QString& path, const QString& sourcePath)
{
    const ReaderWait reader(path);
    return ByteFile::createForWriting(path, sourcePath);
}

} // namespace Vexlock::Cli
