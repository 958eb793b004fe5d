#include "platform/program_output.h"

#include <errno.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "platform/posix_calls.h"

namespace platform {
namespace {

bool failure_said = false;

}  // namespace

bool StandardOutputWritten(std::string_view program) {
  errno = 0;
  std::cout.flush();
  // A failed flush keeps failing while its cause lasts, and says why.
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && std::ferror(stdout) == 0 && !std::cout.fail()) return true;
  if (!failure_said) {
    std::cerr << program << ": standard output: " << (errno != 0 ? ErrorText(errno) : "write error") << "\n";
    failure_said = true;
  }
  return false;
}

int CloseStandardOutput(std::string_view program, int status) {
  if (StandardOutputWritten(program)) return status;
  return status != 0 ? status : 1;
}

}  // namespace platform
