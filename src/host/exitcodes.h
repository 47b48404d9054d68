// Exit codes of the host itself (the program's own codes are 0, 1 and the run-time's
// error numbers).
#pragma once

namespace host {

constexpr int kExitBadOptions = 2;      // also a directory or output file that cannot be used
constexpr int kExitWriteFailed = 74;    // an output file failed while the run wrote it (EX_IOERR)
constexpr int kExitTimeLimit = 124;
constexpr int kExitWindowClosed = 130;
constexpr int kExitInterrupted = 130;   // Ctrl+C, as a shell reports SIGINT
constexpr int kExitHungUp = 129;        // SIGHUP: the terminal went away
constexpr int kExitTerminated = 143;    // SIGTERM

}  // namespace host
