/*
 * Performs the byte step that encrypt and decrypt share: transformStream reads the source and
 * hands each block to the destination's write, while the progress line measures against the
 * source's size. Core file errors and an empty key become StepFailure, so the command reports them
 * with the file they concern.
 */
#include "cli/file_step.h"

#include "cli/failure.h"
#include "cli/language.h"
#include "cli/output_file.h"
#include "cli/progress.h"
#include "cli/source.h"
#include "cli/stop_signals.h"
#include "io/event_pump.h"
#include "stream/block_loop.h"

namespace Vexlock::Cli {

void transformFile(ByteFile& source, const QString& sourcePath, OutputFile& destination,
                   Direction direction, const QByteArray& key)
{
    ProgressShown progress(direction == Direction::Encode ? Tr::tr("Encrypting")
                                                          : Tr::tr("Decrypting"),
                           sizeToRead(sourcePath));
    EventPump pump;
    try {
        transformStream(
            source, direction, [&key] { return key; }, pump,
            [&destination](const char* data, qsizetype size) { destination.write(data, size); });
    } catch (const FileError& e) {
        throw StepFailure(StepProblem::File, e);
    } catch (const EmptyKeyError&) {
        throw StepFailure(StepProblem::KeyEmptyForBytes, sourcePath);
    }
    // Checked before finish(), so a stop that arrived during the loop leaves the destination
    // unfinished.
    throwIfStopped();
    destination.finish();
    source.close();
}

} // namespace Vexlock::Cli
