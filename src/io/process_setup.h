#pragma once

namespace Vexlock {

// What both programs set up first thing in main():
// - a write to a pipe whose reader has gone, or past the file-size limit, fails with EPIPE or
//   EFBIG instead of ending the process with SIGPIPE or SIGXFSZ, so the step reports the
//   failure and removes what it left unfinished;
// - a standard descriptor closed at start is opened on /dev/null, so that no file the program
//   opens takes its number and receives what was meant for the stream;
// - no core dump: a dump would hold the password and the keys in the clear.
void prepareProcess();

// Whether standard descriptor fd (0, 1 or 2) was open when prepareProcess() ran.
bool standardStreamWasOpen(int fd);

} // namespace Vexlock
