/*
 * Checks, before any input is read, that no secret file shares a source's stream and no pipe feeds
 * two inputs. Sources and secrets go into one list, with their names and option names kept at the
 * same indexes. findSharedRead picks out the first clashing pair, which becomes the UsageError
 * that says which input is which.
 */
#include "cli/shared_inputs.h"

#include "cli/failure.h"
#include "cli/standard_stream.h"
#include "io/same_file.h"

#include <unistd.h>

namespace Vexlock::Cli {

namespace {

// Two secrets may be lines of one stream, but the record is read in blocks and would take the
// lines after its own.
void refuseRecordOnASharedPipe(const QList<PlannedFile>& files, const QStringList& names,
                               const QStringList& options)
{
    const qsizetype record = options.indexOf(QLatin1String("record"));
    if (record < 0)
        return;
    for (qsizetype other = 0; other < files.size(); ++other) {
        // Each other input is paired with the record on its own, rebuilt from path and descriptor
        // alone, so the uses set in the main list play no part.
        if (other == record)
            continue;
        // As two reads for data, the pair clashes only where they are one pipe or socket.
        if (!findSharedRead({PlannedFile{files[other].pathText, files[other].descriptor},
                             PlannedFile{files[record].pathText, files[record].descriptor}}))
            continue;
        UsageError error(UsageProblem::SourcesShareAPipe, names[record]);
        error.other = names[other];
        throw error;
    }
}

} // namespace

void refuseSharedInputs(const QStringList& sources,
                        const QList<std::pair<QString, std::optional<QString>>>& secrets)
{
    QList<PlannedFile> files;
    QStringList names;
    QStringList options; // empty for a source
    const auto add = [&](const QString& name, PlannedUse use, const QString& option) {
        // "-" is entered as descriptor STDIN_FILENO with no path, so it is matched by what it
        // leads to rather than by its name.
        files << (isStandardStream(name) ? PlannedFile{{}, STDIN_FILENO, use}
                                         : PlannedFile{name, -1, use});
        names << name;
        options << option;
    };
    for (const QString& source : sources)
        add(source, PlannedUse::Read, {});
    // Only secrets that were given take part. Secrets follow all sources, so a secret always has a
    // higher index than any source.
    for (const auto& [option, file] : secrets)
        if (file)
            add(*file, PlannedUse::ReadAlone, option);
    const std::optional<SameFile> same = findSharedRead(files);
    if (!same) {
        refuseRecordOnASharedPipe(files, names, options);
        return;
    }
    const qsizetype later = same->written;
    const qsizetype earlier = same->other;
    // Neither entry carries an option name, so both are sources on one pipe.
    if (options[later].isEmpty() && options[earlier].isEmpty()) {
        UsageError error(UsageProblem::SourcesShareAPipe, names[later]);
        error.other = names[earlier];
        throw error;
    }
    const bool laterIsSecret = !options[later].isEmpty();
    // Otherwise the input that has an option names the error, the later one when both have one.
    // Any option other than key-file or record counts as a password file.
    const QString& option = options[laterIsSecret ? later : earlier];
    UsageError error(option == QLatin1String("key-file") ? UsageProblem::KeyFileIsSource
                     : option == QLatin1String("record") ? UsageProblem::RecordIsSource
                                                         : UsageProblem::PasswordFileIsSource,
                     names[laterIsSecret ? later : earlier]);
    error.other = names[laterIsSecret ? earlier : later];
    throw error;
}

} // namespace Vexlock::Cli
