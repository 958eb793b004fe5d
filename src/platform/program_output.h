// Standard output of a command-line program (caskro's --help and --version,
// the tools' reports), checked as coreutils check it: a write that failed on
// the way, or fails at the end, makes the run fail instead of being lost
// without a word.
#pragma once

#include <string_view>

namespace platform {

// Flushes standard output (stdio, which std::cout writes through). False when something
// written so far has not gone out; the first time, it says
// "PROGRAM: standard output: REASON" on standard error.
bool StandardOutputWritten(std::string_view program);

// The last check, for main's return: status when all went out, else 1 (or
// status, when that is already a failure).
int CloseStandardOutput(std::string_view program, int status);

}  // namespace platform
