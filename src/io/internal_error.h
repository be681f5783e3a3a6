#pragma once

#include <QtGlobal>

#include <stdexcept>

namespace Vexlock {

// A broken invariant of the program itself. Debug builds stop at the assertion; release builds
// throw, so the step fails instead of going on to a wrong result.
class InternalError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

} // namespace Vexlock

// Checks an invariant: an assertion in debug builds, an InternalError in release builds.
#define VEXLOCK_CHECK(condition, what)                                                             \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            Q_ASSERT_X(false, Q_FUNC_INFO, what);                                                  \
            throw ::Vexlock::InternalError(what);                                                  \
        }                                                                                          \
    } while (false)
