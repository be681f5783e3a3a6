#pragma once

#include "cli/command.h"
#include "cli/key.h"
#include "cli/output_plan.h"

namespace Vexlock::Cli {

// encrypt SOURCE DESTINATION: a file under a new key, which goes to standard output or to
// --key-out.
class EncryptCommand : public Command
{
public:
    EncryptCommand();
    QList<const QCommandLineOption*> ownOptions() const override;
    void run() override;

protected:
    void takeOwn(const ParsedLine& line) override;

private:
    NewKey m_key;
    OutputPlan m_outputs;
    QString m_source;
    QString m_destination;
};

} // namespace Vexlock::Cli
