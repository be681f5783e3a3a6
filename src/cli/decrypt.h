#pragma once

#include "cli/command.h"
#include "cli/key.h"
#include "cli/output_plan.h"

namespace Vexlock::Cli {

// decrypt SOURCE DESTINATION: a file with its key.
class DecryptCommand : public Command
{
public:
    DecryptCommand();
    QList<const QCommandLineOption*> ownOptions() const override;
    void run() override;

protected:
    void takeOwn(const ParsedLine& line) override;

private:
    GivenKey m_key;
    OutputPlan m_outputs;
    QString m_source;
    QString m_destination;
};

} // namespace Vexlock::Cli
