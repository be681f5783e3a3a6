#include "cli/output_transaction.h"

#include "cli/failure.h"
#include "cli/language.h"
#include "cli/output_file.h"
#include "cli/terminal_text.h"
#include "io/file_system.h"

#include <QFile>

#include <cerrno>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace Vexlock::Cli {

namespace {

std::vector<OutputFile*> renamedOutputs(const std::vector<OutputFile*>& outputs)
{
    std::vector<OutputFile*> renamed;
    for (OutputFile* output : outputs)
        if (output && output->hasNewFile())
            renamed.push_back(output);
    return renamed;
}

std::vector<std::pair<QByteArray, QString>> foldersOf(const std::vector<OutputFile*>& outputs)
{
    std::vector<std::pair<QByteArray, QString>> folders;
    for (const OutputFile* output : outputs)
        folders.emplace_back(folderOf(ByteFile::nativeName(output->path())), output->path());
    return folders;
}

} // namespace

void OutputTransaction::commit(const std::vector<OutputFile*>& outputs)
{
    OutputTransaction transaction(renamedOutputs(outputs));
    for (OutputFile* output : transaction.m_outputs) {
        transaction.place(*output);
        // The key lasts through a power cut before the data that need it are put in place.
        if (output->privacy() == Privacy::OwnerOnly)
            transaction.syncFolders(false);
    }
    transaction.syncFolders(true);
    transaction.finish();
}

OutputTransaction::OutputTransaction(const std::vector<OutputFile*>& outputs)
    : m_locked(foldersOf(outputs)),
      // Neither Ctrl-C nor Ctrl-Z comes between two renames: one would leave the new key beside
      // the old data, the other leave them so for as long as the program stays suspended.
      m_held(StopSignalsHeld::Suspend::Held), m_outputs(outputs)
{
    // A stop that came while the outputs were written or synced stops the step.
    throwIfStopped();
}

OutputTransaction::~OutputTransaction()
{
    if (!m_finished)
        undo();
}

void OutputTransaction::place(OutputFile& output)
{
    const QByteArray temporary = ByteFile::nativeName(output.newFilePath());
    Placed p{&output, ByteFile::nativeName(output.path()), Way::New, {}};
    // What is at the name now, which may have come since the output was opened.
    if (output.replaces()) {
        try {
            m_replaced.emplace_back(output.path());
        } catch (const FileError& e) {
            throw StepFailure(StepProblem::File, e);
        }
    }
    if ((output.replaces() ? replace(p, temporary) : renameNoReplace(temporary, p.name)) != 0) {
        // Another program put a file there meanwhile: it stays.
        if (!output.replaces() && errno == EEXIST)
            fail(StepProblem::OutputExists, output.path(), EEXIST);
        fail(StepProblem::OutputNotReplaced, output.path(), errno);
    }
    // An exchanged file's own name holds the old file now, which stays until the end.
    if (p.way != Way::Exchanged)
        output.forgetNewFile();
    m_placed.push_back(p);
}

int OutputTransaction::replace(Placed& p, const QByteArray& temporary)
{
    if (exchangeNames(temporary, p.name) == 0) {
        p.way = Way::Exchanged;
        p.kept = temporary;
        // A folder that appeared at the name meanwhile (an exchange swaps one as well): --force
        // replaces files, never a folder, so it goes back.
        struct stat st;
        if (::lstat(temporary.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            m_placed.push_back(p);
            fail(StepProblem::OutputIsAFolder, p.output->path(), 0);
        }
        return 0;
    }
    // Gone meanwhile: a new name.
    if (errno == ENOENT)
        return renameNoReplace(temporary, p.name);
    if (!renameFlagRefused(errno))
        return -1;
    p.kept = linkAside(p.name);
    if (p.kept.isEmpty()) {
        if (errno == ENOENT)
            return renameNoReplace(temporary, p.name);
        // Never a file replaced that could not be put back; the check before writing found
        // links working, so this is an error of its own.
        fail(StepProblem::OutputNotReplaced, p.output->path(), errno);
    }
    if (renameReplacing(temporary, p.name) == 0) {
        p.way = Way::Linked;
        return 0;
    }
    const int error = errno;
    ::unlink(p.kept.constData());
    errno = error;
    return -1;
}

void OutputTransaction::syncFolders(bool all)
{
    // Each folder once, through the first output in it.
    std::map<QByteArray, const Placed*> folders;
    for (const Placed& p : m_placed)
        if (all || &p == &m_placed.back())
            folders.emplace(folderOf(p.name), &p);
    for (const auto& [folder, p] : folders)
        if (const int error = syncFolderOf(p->name))
            fail(StepProblem::FolderNotSynced, p->output->path(), error);
}

void OutputTransaction::finish()
{
    m_finished = true;
    for (const Placed& p : m_placed) {
        if (p.way == Way::Exchanged)
            p.output->forgetNewFile();
        if (p.way != Way::New && ::unlink(p.kept.constData()) != 0)
            printError(Tr::tr("warning: %1, the previous version of %2, could not be removed: %3; "
                              "remove it yourself")
                           .arg(shownName(QFile::decodeName(p.kept)),
                                shownName(QFile::decodeName(p.name), true),
                                CoreErrorText::reason(errno, messagesLanguage())));
        p.output->removeLeftovers(true);
    }
}

void OutputTransaction::undo() noexcept
{
    for (auto it = m_placed.rbegin(); it != m_placed.rend(); ++it) {
        bool back = true;
        switch (it->way) {
        case Way::New:
            back = ::unlink(it->name.constData()) == 0;
            break;
        case Way::Exchanged:
            // The new file goes back to its own name, which the output's discard removes.
            back = exchangeNames(it->kept, it->name) == 0;
            break;
        case Way::Linked:
            back = renameReplacing(it->kept, it->name) == 0;
            break;
        }
        if (back || it->way == Way::New)
            continue;
        // The old file must outlive the program: the output's discard removes only what is ours.
        if (it->way == Way::Exchanged)
            it->output->forgetNewFile();
        printError(Tr::tr("warning: %1 could not be put back; its previous version is kept as %2")
                       .arg(shownName(QFile::decodeName(it->name), true),
                            shownName(QFile::decodeName(it->kept))));
    }
    m_placed.clear();
}

void OutputTransaction::fail(StepProblem problem, const QString& name, int error)
{
    StepFailure failure(problem, name);
    failure.error = error;
    throw failure;
}

} // namespace Vexlock::Cli
