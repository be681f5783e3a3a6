#include "cli/output_transaction.h"

#include "cli/failure.h"
#include "cli/language.h"
#include "cli/output_file.h"
#include "cli/terminal_text.h"
#include "io/file_system.h"

#include <cerrno>
#include <map>

#include <fcntl.h>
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

std::vector<std::pair<int, QString>> foldersOf(const std::vector<OutputFile*>& outputs)
{
    std::vector<std::pair<int, QString>> folders;
    for (const OutputFile* output : outputs)
        folders.emplace_back(output->folder().descriptor(), output->path());
    return folders;
}

bool exists(int folder, const QByteArray& name)
{
    FileId id;
    return identityAt(folder, name, &id) == 0;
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
    transaction.checkPlaced();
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
    const int folder = output.folder().descriptor();
    Placed p{&output, Way::New, {}};
    // What is at the name now, which may have come since the output was opened.
    if (output.replaces()) {
        try {
            m_replaced.emplace_back(folder, output.name(), output.path());
        } catch (const FileError& e) {
            throw StepFailure(StepProblem::File, e);
        }
    }
    if ((output.replaces() ? replace(p)
                           : renameNoReplace(folder, output.newFileName(), output.name())) != 0) {
        const int error = errno;
        refuseOwnOutputAt(output);
        // Another program put a file there meanwhile: it stays.
        if (!output.replaces() && error == EEXIST)
            fail(StepProblem::OutputExists, output.path(), EEXIST);
        if (nameRefused(error) && exists(folder, output.newFileName()))
            fail(StepProblem::NameNotHeld, output.path(), error);
        fail(StepProblem::OutputNotReplaced, output.path(), error);
    }
    // An exchanged file's own name holds the old file now, which stays until the end.
    if (p.way != Way::Exchanged)
        output.forgetNewFile();
    m_placed.push_back(p);
}

int OutputTransaction::replace(Placed& p)
{
    const int folder = p.output->folder().descriptor();
    const QByteArray& temporary = p.output->newFileName();
    const QByteArray& name = p.output->name();
    if (exchangeNames(folder, temporary, name) == 0) {
        p.way = Way::Exchanged;
        p.kept = temporary;
        // A folder that appeared at the name meanwhile (an exchange swaps one as well): --force
        // replaces files, never a folder, so it goes back.
        struct stat st;
        if (::fstatat(folder, temporary.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(st.st_mode)) {
            m_placed.push_back(p);
            fail(StepProblem::OutputIsAFolder, p.output->path(), 0);
        }
        return 0;
    }
    // Gone meanwhile: a new name.
    if (errno == ENOENT)
        return renameNoReplace(folder, temporary, name);
    if (!renameFlagRefused(errno))
        return -1;
    p.kept = linkAside(folder, name);
    if (p.kept.isEmpty()) {
        if (errno == ENOENT)
            return renameNoReplace(folder, temporary, name);
        // Never a file replaced that could not be put back; the check before writing found
        // links working, so this is an error of its own.
        const int error = errno;
        refuseOwnOutputAt(*p.output);
        fail(StepProblem::OutputNotReplaced, p.output->path(), error);
    }
    if (renameReplacing(folder, temporary, name) == 0) {
        p.way = Way::Linked;
        return 0;
    }
    const int error = errno;
    unlinkName(folder, p.kept);
    errno = error;
    return -1;
}

void OutputTransaction::refuseOwnOutputAt(const OutputFile& output)
{
    const int folder = output.folder().descriptor();
    if (!exists(folder, output.name()))
        return;
    while (!m_placed.empty()) {
        const OutputFile* last = m_placed.back().output;
        undoLast();
        if (!exists(folder, output.name())) {
            StepFailure failure(StepProblem::OutputDisplaced, output.path());
            failure.other = last->path();
            throw failure;
        }
    }
}

void OutputTransaction::checkPlaced()
{
    std::size_t i = 0;
    while (i < m_placed.size() && m_placed[i].output->isAtItsName())
        ++i;
    if (i == m_placed.size())
        return;
    // The one that took its name comes after it: the outputs go back until it is there again.
    const OutputFile* displaced = m_placed[i].output;
    StepFailure failure(StepProblem::OutputDisplaced, displaced->path());
    while (m_placed.size() > i + 1) {
        const OutputFile* last = m_placed.back().output;
        undoLast();
        if (displaced->isAtItsName()) {
            failure.other = last->path();
            break;
        }
    }
    throw failure;
}

void OutputTransaction::syncFolders(bool all)
{
    // Each folder once, through the first output in it.
    std::map<FileId, const Placed*> folders;
    for (const Placed& p : m_placed)
        if (all || &p == &m_placed.back())
            folders.try_emplace(p.output->folder().id(), &p);
    for (const auto& [id, p] : folders)
        if (const int error = syncFolderOf(p->output->folder().descriptor(), p->output->name()))
            fail(StepProblem::FolderNotSynced, p->output->path(), error);
}

void OutputTransaction::finish()
{
    m_finished = true;
    for (const Placed& p : m_placed) {
        if (p.way == Way::Exchanged)
            p.output->forgetNewFile();
        if (p.way != Way::New && unlinkName(p.output->folder().descriptor(), p.kept) != 0)
            printError(Tr::tr("warning: %1, the previous version of %2, could not be removed: %3; "
                              "remove it yourself")
                           .arg(shownName(p.output->folder().textOf(p.kept)),
                                shownName(p.output->path(), true),
                                CoreErrorText::reason(errno, messagesLanguage())));
        p.output->removeLeftovers(true);
    }
}

void OutputTransaction::undo() noexcept
{
    while (!m_placed.empty())
        undoLast();
}

void OutputTransaction::undoLast() noexcept
{
    const Placed p = m_placed.back();
    m_placed.pop_back();
    const int folder = p.output->folder().descriptor();
    const QByteArray& name = p.output->name();
    // Only over its own file: another output, or another run through another name for the
    // folder, may have put its own file there since, which must stay with its key.
    const bool own = p.output->isAtItsName();
    bool back = own;
    switch (p.way) {
    case Way::New:
        if (own)
            unlinkName(folder, name);
        return;
    case Way::Exchanged:
        // The new file goes back to its own name, which the output's discard removes.
        back = own && exchangeNames(folder, p.kept, name) == 0;
        break;
    case Way::Linked:
        back = own && renameReplacing(folder, p.kept, name) == 0;
        break;
    }
    if (back)
        return;
    // The old file must outlive the program: the output's discard removes only what is ours.
    if (p.way == Way::Exchanged)
        p.output->forgetNewFile();
    printError(
        Tr::tr("warning: %1 could not be put back; its previous version is kept as %2")
            .arg(shownName(p.output->path(), true), shownName(p.output->folder().textOf(p.kept))));
}

void OutputTransaction::fail(StepProblem problem, const QString& name, int error)
{
    StepFailure failure(problem, name);
    failure.error = error;
    throw failure;
}

} // namespace Vexlock::Cli
