#pragma once

#include "io/byte_file.h"

#include <QString>

#include <optional>

struct stat;

namespace Vexlock::Cli {

// A file the step creates. When the step does not finish it is removed again, so that no script
// takes a cut-short file for a whole one; but only while the path still names the file the step
// created, and only a regular file (never a device or a pipe).
class OutputFile
{
public:
    // "-" is standard output. sourcePath, when given, is the file the step reads.
    static OutputFile create(const QString& path, const QString& sourcePath);
    // The key is a secret: a key file is made readable by its owner alone.
    static OutputFile createPrivate(const QString& path, const QString& sourcePath);

    ByteFile& file() { return m_file; }
    QString name() const;

    // Each throws StepFailure naming the file.
    void write(const char* data, qsizetype size);
    void finish();
    // Removes the unfinished file; never fails.
    void discard() noexcept;

private:
    QString m_path;
    ByteFile m_file;
    bool m_removable = false;
};

// What stat() says of a path, or nothing when it names no file.
std::optional<struct stat> statOf(const QString& path);
std::optional<FileId> identityOf(const QString& path);

} // namespace Vexlock::Cli
