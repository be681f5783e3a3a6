/*
 * Runs the pack command: it takes the archive name and the member files, then opens the password
 * gate. Every output and member is checked before anything is created. It then draws and delivers
 * a new key and writes each member into the archive under that key. Last, it puts the key file and
 * the archive in place together.
 */
#include "cli/pack.h"

#include "cli/failure.h"
#include "cli/language.h"
#include "cli/output_transaction.h"
#include "cli/progress.h"
#include "cli/shared_inputs.h"
#include "cli/source.h"
#include "cli/standard_stream.h"
#include "cli/stop_signals.h"
#include "container/archive_writer.h"
#include "io/event_pump.h"

#include <cerrno>

#include <sys/stat.h>

namespace Vexlock::Cli {

namespace {

// Every member can be read before anything is created: a regular file is opened and closed; a
// pipe or a device is only looked at, since opening it twice would lose what its writer sent.
// Returns the bytes to read, as far as known.
qint64 checkMembers(const QStringList& sources)
{
    qint64 total = 0;
    for (const QString& path : sources) {
        struct stat st;
        // A missing name or a folder fails as a read error; for a folder the error is EISDIR,
        // otherwise errno from stat.
        const bool found = ::stat(ByteFile::nativeName(path).constData(), &st) == 0;
        if (!found || S_ISDIR(st.st_mode))
            throw StepFailure(StepProblem::File, FileError::system(FileOperation::OpenForReading,
                                                                   path, found ? EISDIR : errno));
        // Pipes and devices add nothing to the total, so progress counts only the regular files'
        // sizes.
        if (!S_ISREG(st.st_mode))
            continue;
        // The source is closed at once; opening it only proves it can be read.
        openSource(path).close();
        total += qint64(st.st_size);
    }
    return total;
}

} // namespace

PackCommand::PackCommand()
    : Command("pack",
              QT_TRANSLATE_NOOP("VexlockCli", "Encrypts files into one archive under one new key."),
              {{QT_TRANSLATE_NOOP("VexlockCli", "ARCHIVE"),
                QT_TRANSLATE_NOOP("VexlockCli", "The archive to write.")},
               {QT_TRANSLATE_NOOP("VexlockCli", "FILE"),
                QT_TRANSLATE_NOOP("VexlockCli", "The files to encrypt into it, in order."), true}})
{
}

QList<const QCommandLineOption*> PackCommand::ownOptions() const
{
    static const QList<const QCommandLineOption*> options =
        NewKey::options() + OutputPlan::options();
    return options;
}

void PackCommand::takeOwn(const ParsedLine& line)
{
    // The archive is checked before it is written, and each file read twice.
    for (const QString& path : line.files())
        if (isStandardStream(path))
            throw UsageError(UsageProblem::CommandNeedsFile, word());
    m_archive = line.paths[0];
    m_sources = line.paths.mid(1);
    m_key.take(line);
    m_outputs.take(line);
}

void PackCommand::run()
{
    // Members may not share a file with the password file or the record, and this is checked
    // before gate().open() reads them.
    refuseSharedInputs(m_sources, {gate().passwordFile(), gate().record()});
    gate().open();
    OutputFile archive = m_outputs.plan(m_archive);
    std::optional<OutputFile> keyFile = m_key.plannedFile(m_outputs.replaces());
    std::vector<const OutputFile*> outputs = {&archive};
    if (keyFile)
        outputs.push_back(&*keyFile);
    m_key.refuseLostKey();
    // The inputs are the members plus the gate's password file and record. The outputs are the
    // archive and, if there is one, the key file.
    OutputPlan::check(m_sources + gate().inputs(), outputs, m_key.toStandardOutput());
    const qint64 total = checkMembers(m_sources);

    // The key is drawn only after every check. It is delivered once the archive is open, before
    // any member is written.
    const QByteArray key = m_key.draw();
    archive.open();
    NewKey::deliver(key, keyFile, m_archive);
    {
        ProgressShown progress(Tr::tr("Packing"), total);
        ArchiveWriter writer;
        writer.create(std::move(archive.file()));
        EventPump pump;
        for (const QString& path : m_sources) {
            ByteFile source = openSource(path);
            try {
                writer.appendMember(source, key, pump);
            } catch (const ArchiveMemberError& e) {
                throw StepFailure(e.problem() == MemberProblem::HoldsSeparator
                                      ? StepProblem::MemberHoldsSeparator
                                      : StepProblem::MemberMovesSeparator,
                                  path);
            } catch (const FileError& e) {
                archive.fail(e);
            }
            source.close();
            // A stop is checked after each member, so the step ends between members.
            throwIfStopped();
        }
        archive.file() = writer.release();
        archive.finish();
    }
    // The key file, when there is one, comes first, so it is placed before the archive that needs
    // it.
    OutputTransaction::commit({keyFile ? &*keyFile : nullptr, &archive});
}

} // namespace Vexlock::Cli
