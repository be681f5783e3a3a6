#pragma once

namespace Vexlock {

// What both programs set up first thing in main(). A write to a pipe whose reader has gone, or
// past the file-size limit, then fails with EPIPE or EFBIG instead of ending the process with
// SIGPIPE or SIGXFSZ, so the step reports the failure and removes what it left unfinished.
void prepareProcess();

} // namespace Vexlock
