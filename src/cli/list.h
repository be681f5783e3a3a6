#pragma once

#include "cli/command.h"

namespace Vexlock::Cli {

// list ARCHIVE: the number of members, then "number<TAB>size" for each.
class ListCommand : public Command
{
public:
    ListCommand();
    QList<const QCommandLineOption*> ownOptions() const override { return {}; }
    void run() override;

protected:
    void takeOwn(const ParsedLine& line) override;

private:
    QString m_archive;
};

} // namespace Vexlock::Cli
