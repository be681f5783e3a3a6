#pragma once

#include <QString>

namespace Vexlock::Cli {

class UsageError;
class GateClosed;
class StepFailure;

// The one place that words the command line's failures, each as a whole translated sentence
// with its arguments.
QString wording(const UsageError& e);
QString wording(const GateClosed& e);
QString wording(const StepFailure& e);

} // namespace Vexlock::Cli
