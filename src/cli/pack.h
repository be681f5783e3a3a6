#pragma once

#include "cli/command.h"
#include "cli/key.h"
#include "cli/output_plan.h"

namespace Vexlock::Cli {

// pack ARCHIVE FILE...: files into one archive under one new key.
class PackCommand : public Command
{
public:
    PackCommand();
    QList<const QCommandLineOption*> ownOptions() const override;
    void run() override;

protected:
    void takeOwn(const ParsedLine& line) override;

private:
    NewKey m_key;
    OutputPlan m_outputs;
    QString m_archive;
    QStringList m_sources;
};

} // namespace Vexlock::Cli
