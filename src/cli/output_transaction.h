#pragma once

#include "cli/folder_lock.h"
#include "cli/stop_signals.h"
#include "io/file_lock.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace Vexlock::Cli {

class OutputFile;
enum class StepProblem;

// Puts a step's finished outputs in place together, in the order given (the key first), with
// their folders locked and the stop signals and Ctrl-Z held off.
//
// Without --force a name that appeared meanwhile is never replaced. With it, the file each output
// replaces stays reachable until all are in place: exchanged with the new file, or linked aside
// where the file system cannot exchange. Once all are renamed, each must still be the file at its
// name: two names that the plan could not tell apart (a FUSE mirror of a folder, names that
// differ only in case on exFAT) would have one output over another. If one of them fails, those
// placed go back; once all are in place and their folders synced, the old files go. A file that
// another process of the program is writing in place is never replaced.
class OutputTransaction
{
public:
    // Null entries and outputs written in place are skipped. A stop that came before stops the
    // step; from the first rename on, the renames complete. Throws StepFailure, StepAborted.
    static void commit(const std::vector<OutputFile*>& outputs);

    ~OutputTransaction();
    OutputTransaction(const OutputTransaction&) = delete;
    OutputTransaction& operator=(const OutputTransaction&) = delete;

private:
    enum class Way
    {
        New,       // the name did not exist
        Exchanged, // the old file is at the new file's name
        Linked,    // the old file is linked aside
    };
    struct Placed
    {
        OutputFile* output;
        Way way;
        QByteArray kept; // where the old file is, in the output's folder
    };

    explicit OutputTransaction(const std::vector<OutputFile*>& outputs);

    // Puts one output at its name; throws StepFailure, and the destructor puts back what is in
    // place.
    void place(OutputFile& output);
    // With --force: the new file over the old one, which is kept at p.kept. 0, or -1 with errno.
    int replace(Placed& p);
    // Each output placed is still the file at its name; throws StepFailure (OutputDisplaced).
    void checkPlaced();
    // The output's name is taken by an output placed before, under another name: the placed ones
    // go back one by one, the last first, until the name is free, and the step fails naming
    // both. Returns when the name was free, or stays taken once all went back.
    void refuseOwnOutputAt(const OutputFile& output);
    // The folders of the outputs in place: all of them, or the last output's only.
    void syncFolders(bool all);
    // Every output in place and on the disk: the old files go.
    void finish();
    // Puts every file that was there back, the last placed first.
    void undo() noexcept;
    void undoLast() noexcept;
    [[noreturn]] static void fail(StepProblem problem, const QString& name, int error);

    FoldersLocked m_locked;
    StopSignalsHeld m_held;
    std::vector<OutputFile*> m_outputs;
    std::vector<Placed> m_placed;
    // The files replaced, kept from being written by our other processes until the end.
    std::vector<ReplacedFileHold> m_replaced;
    bool m_finished = false;
};

} // namespace Vexlock::Cli
