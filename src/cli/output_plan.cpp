/*
 * Holds the --force choice for a command's outputs and checks them before anything is opened.
 * Without --force, no output may lead to a terminal. No output, input, or key sent to standard
 * output may be the same file as another. check puts the outputs, then the inputs, then the key
 * into one list of PlannedFile, so an index below firstInput names an output; a pair that
 * findSameFile reports becomes the matching StepFailure.
 */
#include "cli/output_plan.h"

#include "cli/failure.h"
#include "cli/language.h"
#include "cli/parsed_line.h"
#include "cli/standard_stream.h"
#include "io/process_setup.h"
#include "io/same_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vexlock::Cli {

namespace {

// Whether a name, or "-", leads to a terminal.
bool leadsToTerminal(const QString& path)
{
    if (isStandardStream(path))
        return ::isatty(STDOUT_FILENO) == 1;
    const QByteArray name = ByteFile::nativeName(path);
    struct stat st;
    // Only a character device can be a terminal; a name that does not exist leads to none.
    if (::stat(name.constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    // O_NONBLOCK keeps the open from waiting on a device, and O_NOCTTY keeps a terminal from
    // becoming the controlling one; the descriptor only serves isatty.
    const int fd = ::open(name.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    return terminal;
}

PlannedFile planned(const QString& path, PlannedUse use, int stream)
{
    // "-" becomes the given stream descriptor with an empty path, so it is compared by descriptor
    // rather than by name.
    if (isStandardStream(path))
        return PlannedFile{{}, stream, use};
    return PlannedFile{path, -1, use};
}

const QCommandLineOption& forceOption()
{
    static const QCommandLineOption option({"f", "force"},
                                           Tr::tr("Replace files that exist already."));
    return option;
}

} // namespace

QList<const QCommandLineOption*> OutputPlan::options()
{
    return {&forceOption()};
}

void OutputPlan::take(const ParsedLine& line)
{
    m_replace = line.isSet(forceOption());
}

void OutputPlan::refuseTerminal(const QString& path, bool encrypted) const
{
    if (!m_replace && leadsToTerminal(path))
        throw UsageError(encrypted ? UsageProblem::EncryptedToTerminal
                                   : UsageProblem::DecryptedToTerminal,
                         path);
}

void OutputPlan::check(const QStringList& inputs, const std::vector<const OutputFile*>& outputs,
                       bool keyToStandardOutput)
{
    QList<PlannedFile> files;
    for (const OutputFile* output : outputs) {
        // A stream closed at start is on the null device: the data would vanish.
        if (output->isStandardOutput() && !standardStreamWasOpen(STDOUT_FILENO))
            throw StepFailure(StepProblem::DataHaveNowhereToGo);
        files << planned(output->path(),
                         output->isInPlace() ? PlannedUse::WriteInPlace : PlannedUse::WriteRenamed,
                         STDOUT_FILENO);
    }
    const qsizetype firstInput = files.size();
    for (const QString& input : inputs)
        files << planned(input, PlannedUse::Read, STDIN_FILENO);
    if (keyToStandardOutput) {
        if (!standardStreamWasOpen(STDOUT_FILENO))
            throw StepFailure(StepProblem::KeyHasNowhereToGo);
        files << PlannedFile{{}, STDOUT_FILENO, PlannedUse::WriteAlone};
    }
    const std::optional<SameFile> same = findSameFile(files);
    if (!same)
        return;
    const auto nameOf = [&](qsizetype i) {
        return i < firstInput ? outputs[std::size_t(i)]->path() : inputs[i - firstInput];
    };
    // The key on standard output clashed; the other index tells whether it met an output or an
    // input.
    if (files[same->written].use == PlannedUse::WriteAlone) {
        const bool output = same->other < firstInput;
        throw StepFailure(output ? StepProblem::KeyWouldMeetOutput : StepProblem::KeyWouldMeetInput,
                          nameOf(same->other));
    }
    // Here the written one is an output. Against an input, the written name comes first; between
    // two outputs, the other one does, and the remaining name goes into failure.other.
    const bool input = same->other >= firstInput;
    StepFailure failure(input ? StepProblem::SameAsInput : StepProblem::SameOutput,
                        nameOf(input ? same->written : same->other));
    failure.other = nameOf(input ? same->other : same->written);
    throw failure;
}

} // namespace Vexlock::Cli
