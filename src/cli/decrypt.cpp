/*
 * Implements the decrypt command: its usage text, the options it shares with key reading and
 * output planning, how it takes parsed values and how it runs. takeOwn refuses at parse time a
 * source on standard input when the key or password would also be read from there. run checks
 * shared inputs and the terminal, opens the password gate, plans and checks the destination, reads
 * the key, then decrypts into the destination and commits it.
 */
#include "cli/decrypt.h"

#include "cli/failure.h"
#include "cli/file_step.h"
#include "cli/language.h"
#include "cli/output_transaction.h"
#include "cli/shared_inputs.h"
#include "cli/source.h"
#include "cli/standard_stream.h"

namespace Vexlock::Cli {

DecryptCommand::DecryptCommand()
    : Command("decrypt", QT_TRANSLATE_NOOP("VexlockCli", "Decrypts a file with its key."),
              {{QT_TRANSLATE_NOOP("VexlockCli", "SOURCE"),
                QT_TRANSLATE_NOOP("VexlockCli", "The encrypted file ('-': standard input).")},
               {QT_TRANSLATE_NOOP("VexlockCli", "DESTINATION"),
                QT_TRANSLATE_NOOP("VexlockCli", "The decrypted file ('-': standard output).")}})
{
}

QList<const QCommandLineOption*> DecryptCommand::ownOptions() const
{
    // Built once and kept for every later call.
    static const QList<const QCommandLineOption*> options =
        GivenKey::options() + OutputPlan::options();
    return options;
}

void DecryptCommand::takeOwn(const ParsedLine& line)
{
    m_source = line.files()[0];
    m_destination = line.files()[1];
    m_key.take(line);
    m_outputs.take(line);
    // Both would read standard input, one consuming the other's bytes.
    if (isStandardStream(m_source) && m_key.readsStandardInput())
        throw UsageError(UsageProblem::SourceAndKeyFileOnInput);
    if (isStandardStream(m_source) && gate().readsStandardInput())
        throw UsageError(UsageProblem::SourceAndPasswordOnInput);
}

void DecryptCommand::run()
{
    refuseSharedInputs({m_source}, {m_key.file(), gate().passwordFile(), gate().record()});
    m_outputs.refuseTerminal(m_destination, false);
    gate().open();
    OutputFile destination = m_outputs.plan(m_destination);
    OutputPlan::check(QStringList{m_source} + m_key.inputs() + gate().inputs(), {&destination},
                      false);

    const QByteArray key = m_key.read();
    ByteFile source = openSource(m_source);
    if (key.isEmpty() && sizeToRead(m_source) > 0)
        throw StepFailure(StepProblem::KeyEmptyForBytes, m_source);
    destination.open(isStandardStream(m_source) ? QString() : m_source);
    transformFile(source, m_source, destination, Direction::Decode, key);
    OutputTransaction::commit({&destination});
}

} // namespace Vexlock::Cli
