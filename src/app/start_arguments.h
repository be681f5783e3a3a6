#pragma once

#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace Vexlock {

// The window a file named on the command line opens in: by its name's ending, as the desktop
// tells the two file types apart.
enum class StartWindow
{
    EncryptFile,   // any other file
    DecryptFile,   // *.vx
    DecryptArchive // *.vxa
};

struct StartFile
{
    StartWindow window;
    QString path; // absolute
};

// What the arguments that the toolkit left ask for: the file to open, if any, and one line
// for standard error per argument that is not opened.
struct StartRequest
{
    std::optional<StartFile> file;
    QStringList problems;
};

// The command line, split at its first "--": the toolkit sees only the part before it, so a
// file named like one of its options (-reverse) can follow "--". Both parts live as long as
// this object, which must outlive the QApplication made from it.
class CommandLine
{
public:
    CommandLine(int argc, char** argv);

    int& toolkitArgc() { return m_toolkitArgc; }
    char** toolkitArgv() { return m_toolkitArgv.data(); }

    // Once the toolkit has taken its options: what is left of the part before "--" and what
    // follows it, without the program's name.
    QByteArrayList remaining() const;

private:
    int m_toolkitArgc = 0;
    std::vector<char*> m_toolkitArgv;
    QByteArrayList m_afterSeparator; // starting with "--" itself
};

// Reads the arguments as remaining() gives them. Before "--", an argument that begins with
// "-" (but is not "-" alone) is an unknown option; every other argument names a file. The
// first name is opened when it is a file or a device whose name, made absolute, reads as UTF-8
// and still leads to it; the others are not opened.
StartRequest readStartArguments(const QByteArrayList& arguments);

// Writes the problems to standard error, one line each.
void reportStartProblems(const QStringList& problems);

// The first window of the run: the menu, or, for a file named at start-up, the file's window
// with the file in its first path field, opened as the menu's button opens it once the event
// loop runs (the menu stays hidden until "Назад"). The menu must exist.
void showFirstWindow(const std::optional<StartFile>& file);

} // namespace Vexlock
