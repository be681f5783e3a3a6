/*
 * Runs the encrypt command. takeOwn reads the two file arguments and the key and output options,
 * and refuses lines that would put the key and the data on standard output together, or read both
 * the source and the password from standard input. run checks every input and output before
 * writing anything, opens the password gate, draws a new key and delivers it. It then streams the
 * source through the encode transform into the destination, and replaces existing files only at
 * the final commit, key file first.
 */
#include "cli/encrypt.h"

#include "cli/failure.h"
#include "cli/file_step.h"
#include "cli/language.h"
#include "cli/output_transaction.h"
#include "cli/shared_inputs.h"
#include "cli/source.h"
#include "cli/standard_stream.h"

namespace Vexlock::Cli {

EncryptCommand::EncryptCommand()
    : Command("encrypt",
              QT_TRANSLATE_NOOP("VexlockCli", "Encrypts a file under a new key, which goes to "
                                              "standard output or to --key-out."),
              {{QT_TRANSLATE_NOOP("VexlockCli", "SOURCE"),
                QT_TRANSLATE_NOOP("VexlockCli", "The file to encrypt ('-': standard input).")},
               {QT_TRANSLATE_NOOP("VexlockCli", "DESTINATION"),
                QT_TRANSLATE_NOOP("VexlockCli", "The encrypted file ('-': standard output).")}})
{
}

QList<const QCommandLineOption*> EncryptCommand::ownOptions() const
{
    // Built once, on the first call, from the options NewKey and OutputPlan declare.
    static const QList<const QCommandLineOption*> options =
        NewKey::options() + OutputPlan::options();
    return options;
}

void EncryptCommand::takeOwn(const ParsedLine& line)
{
    m_source = line.files()[0];
    m_destination = line.files()[1];
    m_key.take(line);
    m_outputs.take(line);
    // With no --key-out the key goes to standard output, so a destination of '-' would put the key
    // line among the encrypted bytes.
    if (isStandardStream(m_destination) && m_key.toStandardOutput())
        throw UsageError(UsageProblem::KeyOutNeeded);
    if (isStandardStream(m_source) && gate().readsStandardInput())
        throw UsageError(UsageProblem::SourceAndPasswordOnInput);
}

void EncryptCommand::run()
{
    refuseSharedInputs({m_source}, {gate().passwordFile(), gate().record()});
    m_outputs.refuseTerminal(m_destination, true);
    gate().open();
    OutputFile destination = m_outputs.plan(m_destination);
    std::optional<OutputFile> keyFile = m_key.plannedFile(m_outputs.replaces());
    std::vector<const OutputFile*> outputs = {&destination};
    if (keyFile)
        outputs.push_back(&*keyFile);
    m_key.refuseLostKey();
    OutputPlan::check(QStringList{m_source} + gate().inputs(), outputs, m_key.toStandardOutput());

    const QByteArray key = m_key.draw();
    ByteFile source = openSource(m_source);
    // A named source passes its name; a standard-input source passes an empty string.
    destination.open(isStandardStream(m_source) ? QString() : m_source);
    // Delivered before transformFile writes any data, so no encrypted bytes exist without their
    // key.
    NewKey::deliver(key, keyFile, m_destination);
    transformFile(source, m_source, destination, Direction::Encode, key);
    // The key before the data.
    OutputTransaction::commit({keyFile ? &*keyFile : nullptr, &destination});
}

} // namespace Vexlock::Cli
