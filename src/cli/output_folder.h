#pragma once

#include "io/open_file_registry.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace Vexlock::Cli {

// The folder of outputs renamed into place, held open from the making of their new files on:
// those are made, renamed, linked, removed and synced through its descriptor, so a folder renamed
// or moved meanwhile still takes them, while its name would lead elsewhere or nowhere by then.
// Outputs named in one folder alike share it (an archive's members may be many).
class OutputFolder
{
public:
    // The folder of the output named path; none, with errno set, where it cannot be opened.
    static std::shared_ptr<const OutputFolder> of(const QString& path);
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    int descriptor() const { return m_fd; }
    FileId id() const { return m_id; }
    // How messages show a name in it: with the folder as the output's path gave it.
    QString textOf(const QByteArray& name) const;

private:
    OutputFolder(QString prefix, int fd, FileId id);

    QString m_prefix; // "" for a bare name, else up to its last slash
    int m_fd;
    FileId m_id;
};

} // namespace Vexlock::Cli
