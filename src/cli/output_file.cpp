#include "cli/output_file.h"

#include "cli/arguments.h"
#include "cli/messages.h"

#include <sys/stat.h>
#include <unistd.h>

namespace Vexlock::Cli {

std::optional<struct stat> statOf(const QString& path)
{
    struct stat st;
    if (::stat(ByteFile::nativeName(path).constData(), &st) != 0)
        return std::nullopt;
    return st;
}

std::optional<FileId> identityOf(const QString& path)
{
    if (const auto st = statOf(path))
        return FileId{quint64(st->st_dev), quint64(st->st_ino)};
    return std::nullopt;
}

OutputFile OutputFile::create(const QString& path, const QString& sourcePath)
{
    OutputFile output;
    output.m_path = path;
    try {
        if (isStandardStream(path)) {
            output.m_file = ByteFile::standardOutput(path);
            return output;
        }
        output.m_file = ByteFile::createForWriting(path, sourcePath);
    } catch (const FileError& e) {
        throw StepFailure(describe(e));
    }
    const auto st = statOf(path);
    output.m_removable = st && S_ISREG(st->st_mode) &&
                         FileId{quint64(st->st_dev), quint64(st->st_ino)} == output.m_file.id();
    return output;
}

OutputFile OutputFile::createPrivate(const QString& path, const QString& sourcePath)
{
    const mode_t previous = ::umask(077);
    struct Restore
    {
        mode_t mask;
        ~Restore() { ::umask(mask); }
    } restore{previous};
    return create(path, sourcePath);
}

QString OutputFile::name() const
{
    return shownName(m_path, true);
}

void OutputFile::write(const char* data, qsizetype size)
{
    try {
        m_file.write(data, size);
    } catch (const FileError& e) {
        throw StepFailure(describe(e));
    }
}

void OutputFile::finish()
{
    try {
        m_file.close();
    } catch (const FileError& e) {
        throw StepFailure(describe(e));
    }
}

void OutputFile::discard() noexcept
{
    const FileId id = m_file.id();
    m_file = ByteFile();
    if (m_removable && identityOf(m_path) == id)
        ::unlink(ByteFile::nativeName(m_path).constData());
    m_removable = false;
}

} // namespace Vexlock::Cli
