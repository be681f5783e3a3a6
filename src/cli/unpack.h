#pragma once

#include "cli/command.h"
#include "cli/key.h"
#include "cli/output_plan.h"

namespace Vexlock::Cli {

// unpack ARCHIVE: the members in order into files named by their numbers, in --output-dir.
class UnpackCommand : public Command
{
public:
    UnpackCommand();
    QList<const QCommandLineOption*> ownOptions() const override;
    void run() override;

protected:
    void takeOwn(const ParsedLine& line) override;

private:
    GivenKey m_key;
    OutputPlan m_outputs;
    QString m_archive;
    QString m_folder;
};

} // namespace Vexlock::Cli
