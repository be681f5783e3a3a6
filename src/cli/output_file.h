#pragma once

#include "cli/output_folder.h"
#include "io/byte_file.h"
#include "io/file_lock.h"
#include "io/ownership.h"

#include <QString>

#include <memory>
#include <vector>

namespace Vexlock::Cli {

// An output of a command: complete or absent.
//
// Which names are written in place is isWrittenInPlace()'s rule, told by inPlaceRule(); "-"
// (standard output) is written in place too. Every other name is written as a new file beside
// it, in its folder held open (OutputFolder), readable by its owner alone, and put in place by
// OutputTransaction only when the whole command has succeeded, with what the file it replaces
// hands on (ownershipReplacing(); a key: owner only). That replaces the name itself, never what a
// link points to. A failed or stopped command removes its own new files and leaves every file
// that existed as it was.
class OutputFile
{
public:
    // The rule of the names written in place, as help, the manual pages and the README give it.
    static QString inPlaceRule();

    // Checks the name before anything is created: an existing file is replaced only when
    // replace is set; a folder, and a folder that takes no new file, are refused. Throws
    // StepFailure.
    OutputFile(QString path, bool replace, Privacy privacy = Privacy::Shared);
    ~OutputFile();
    OutputFile(OutputFile&&) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;

    const QString& path() const { return m_path; }
    bool isStandardOutput() const;
    // Written in place: "-", or a name isWrittenInPlace().
    bool isInPlace() const { return m_inPlace; }

    // Gives the output its final name in the same folder, known only at the end (the width of
    // an archive's member numbers): checked as the constructor checks a name. The bytes are in
    // a new file already, so a name that would be written in place is refused. Throws
    // StepFailure.
    void retarget(const QString& path, bool replace);

    // Creates the new file beside the name, or opens the file in place. sourcePath, when
    // given, is a file the step reads: a file in place must not be it. A name with characters
    // beyond letters, digits, '.', '-' and '_' is tried first on a file of those characters
    // (some file systems hold no ':' or '?'). With --force, over a file that exists (or, when
    // mayReplace, one that may: a member whose name comes later), finds out first whether the
    // file system can keep the old file until the end, and refuses to replace it when not; and
    // refuses to replace a file another process of the program is writing in place, which it
    // then keeps from being written until the output ends. Throws StepFailure.
    void open(const QString& sourcePath = {}, bool mayReplace = false);
    ByteFile& file() { return m_file; }

    // Messages name the output as member m in folder until its name is known.
    void showAsMember(qint64 m, const QString& folder)
    {
        m_member = m;
        m_memberFolder = folder;
    }

    // Each throws StepFailure naming the output, never the new file beside it.
    void write(const char* data, qsizetype size);
    // All bytes written: on the disk and closed, with their final permissions.
    void finish();
    // Throws StepFailure for an error met while writing through file(): about this output, it
    // names the output; about another file (a source), that file.
    [[noreturn]] void fail(const FileError& e) const;

    // What OutputTransaction puts in place.
    Privacy privacy() const { return m_privacy; }
    bool replaces() const { return m_replace; }
    const OutputFolder& folder() const { return *m_folder; }
    // The output's name in folder().
    const QByteArray& name() const { return m_name; }
    // Written to a new file beside the name, not yet renamed over it.
    bool hasNewFile() const { return !m_temporary.isEmpty(); }
    // The new file's name in folder().
    const QByteArray& newFileName() const { return m_temporary; }
    // Whether the file at the output's name is its new file: the name's identity against the new
    // file's own descriptor. A member of an archive holds no descriptor (an archive may have
    // more members than a process may hold files open), and can meet no other output: it is
    // taken to be.
    bool isAtItsName() const;
    // The new file's name holds no file of the program's own any more (renamed into place, or
    // holding the file it replaced): the output's end leaves it.
    void forgetNewFile();
    // Removes names of the program's own that an earlier removal left; warn: the last chance.
    void removeLeftovers(bool warn) noexcept;

private:
    void probeName();
    void checkReplacement();
    // What the new file takes of the file it replaces, as it stands now.
    Ownership ownership() const;
    void discard() noexcept;

    QString m_path;
    qint64 m_member = 0;
    QString m_memberFolder;
    Privacy m_privacy;
    bool m_replace = false;
    bool m_inPlace = false;
    // Why the name could not be looked at; 0 when it could.
    int m_lookError = 0;
    std::shared_ptr<const OutputFolder> m_folder;
    QByteArray m_name;
    ByteFile m_file;
    ReplacedFileHold m_replaced;
    QByteArray m_temporary;
    // The new file, held open until the output ends, so that its identity stays its own (a FUSE
    // file system may number a file anew once nothing holds it).
    int m_held = -1;
    // The new file's first name, which the file's own errors give: the check of --force may
    // have moved it since.
    QString m_createdAs;
    std::vector<QByteArray> m_leftovers;
};

} // namespace Vexlock::Cli
