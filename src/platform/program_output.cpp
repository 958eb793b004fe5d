#include "platform/program_output.h"

#include <errno.h>

#include <cstdio>
#include <string>

#include "platform/posix_calls.h"

namespace platform {
namespace {

bool failure_said = false;

}  // namespace

bool StandardOutputWritten(std::string_view program) {
  errno = 0;
  // Only stdio: the door itself carries no iostreams (their start-up is
  // paid on every call), and the tools' std::cout, synced with stdio as it
  // is by default, writes through stdout, so a failure there shows here.
  // A failed flush keeps failing while its cause lasts, and says why.
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && std::ferror(stdout) == 0) return true;
  if (!failure_said) {
    const std::string reason = errno != 0 ? ErrorText(errno) : "write error";
    std::fprintf(stderr, "%.*s: standard output: %s\n", static_cast<int>(program.size()), program.data(),
                 reason.c_str());
    failure_said = true;
  }
  return false;
}

int CloseStandardOutput(std::string_view program, int status) {
  if (StandardOutputWritten(program)) return status;
  return status != 0 ? status : 1;
}

}  // namespace platform
