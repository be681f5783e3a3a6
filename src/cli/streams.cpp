/*
 * Handles the steps around a command's inputs and outputs: opening a source by name or as standard
 * input, refusing inputs that would share a stream before any is read, measuring what a source
 * still holds, building the failure for a cut-short archive, and writing bytes to standard output.
 * openSource and writeStandardOutput wrap a FileError in a StepFailure of kind File.
 */
#include "cli/streams.h"

#include "cli/failure.h"
#include "cli/language.h"
#include "io/process_setup.h"
#include "io/same_file.h"

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace Vexlock::Cli {

ByteFile openSource(const QString& path)
{
    try {
        if (isStandardStream(path))
            return ByteFile::standardInput(path);
        return ByteFile::openForReading(path);
    } catch (const FileError& e) {
        throw StepFailure(StepProblem::File, e);
    }
}

namespace {

// Two secrets may be lines of one stream, but the record is read in blocks and would take the
// lines after its own.
void refuseRecordOnASharedPipe(const QList<PlannedFile>& files, const QStringList& names,
                               const QStringList& options)
{
    const qsizetype record = options.indexOf(QLatin1String("record"));
    if (record < 0)
        return;
    // The record is tested pairwise against each other input, from path and descriptor alone, so
    // the uses recorded in the main list take no part.
    for (qsizetype other = 0; other < files.size(); ++other) {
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
        // A "-" is entered by descriptor with an empty path, so it clashes with any name that
        // leads to standard input.
        files << (isStandardStream(name) ? PlannedFile{{}, STDIN_FILENO, use}
                                         : PlannedFile{name, -1, use});
        names << name;
        options << option;
    };
    for (const QString& source : sources)
        add(source, PlannedUse::Read, {});
    // Secrets not given are left out. The rest follow all sources, so files, names and options
    // stay aligned by index.
    for (const auto& [option, file] : secrets)
        if (file)
            add(*file, PlannedUse::ReadAlone, option);
    const std::optional<SameFile> same = findSharedRead(files);
    // A list with no clash still goes through the record's own pairwise check.
    if (!same) {
        refuseRecordOnASharedPipe(files, names, options);
        return;
    }
    const qsizetype later = same->written;
    const qsizetype earlier = same->other;
    // Both entries are sources when neither has an option name.
    if (options[later].isEmpty() && options[earlier].isEmpty()) {
        UsageError error(UsageProblem::SourcesShareAPipe, names[later]);
        error.other = names[earlier];
        throw error;
    }
    const bool laterIsSecret = !options[later].isEmpty();
    const QString& option = options[laterIsSecret ? later : earlier];
    // The secret in the pair names the error, the later one when both are secrets. Any option
    // besides key-file and record is taken as a password file.
    UsageError error(option == QLatin1String("key-file") ? UsageProblem::KeyFileIsSource
                     : option == QLatin1String("record") ? UsageProblem::RecordIsSource
                                                         : UsageProblem::PasswordFileIsSource,
                     names[laterIsSecret ? later : earlier]);
    error.other = names[laterIsSecret ? earlier : later];
    throw error;
}

// Fills in number and bytes next to the archive name and returns the failure for the caller to
// throw.
StepFailure archiveEndsEarly(const QString& archive, qint64 count, qint64 bytes)
{
    StepFailure failure(StepProblem::ArchiveEndsEarly, archive);
    failure.number = count;
    failure.bytes = bytes;
    return failure;
}

qint64 sizeToRead(const QString& path)
{
    struct stat st;
    if (isStandardStream(path)) {
        if (::fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode))
            return -1;
        const off_t offset = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
        // Bytes left from standard input's current offset: a 1000-byte file already read to 300
        // gives 700, and an offset past the end gives 0.
        return offset < 0 ? -1 : std::max<qint64>(0, st.st_size - offset);
    }
    // Pipes, devices and names that stat cannot look at give -1, an unknown size.
    if (::stat(ByteFile::nativeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return qint64(st.st_size);
}

void writeStandardOutput(const QByteArray& bytes)
{
    // A stream closed at start is on the null device, which would take the bytes and lose them.
    if (!standardStreamWasOpen(STDOUT_FILENO))
        throw StepFailure(StepProblem::File,
                          FileError::system(FileOperation::Write, QStringLiteral("-"), EBADF));
    try {
        ByteFile out = ByteFile::standardOutputUnheld(QStringLiteral("-"));
        out.write(bytes.constData(), bytes.size());
        // close runs inside the try, so a FileError it throws is wrapped too.
        out.close();
    } catch (const FileError& e) {
        throw StepFailure(StepProblem::File, e);
    }
}

} // namespace Vexlock::Cli
