// caskro: a casino door for bulletin-board systems.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "casino/driver.h"
#include "command_line.h"
#include "door/modem.h"
#include "platform/posix_calls.h"
#include "platform/posix_platform.h"
#include "platform/program_output.h"

namespace {

std::string StartDirectory() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (buffer.size() > (1u << 20)) return ".";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard descriptor would be taken
  // by the next file or pipe, and the screen, keys or diagnostics meant for
  // it would go there.
  platform::HoldStandardDescriptors();
  // Read before the platform starts, so a bad command line touches no
  // terminal and no file.
  const caskro::CommandLine command_line =
      caskro::ReadCommandLine(std::vector<std::string>(argv, argv + argc), StartDirectory());
  switch (command_line.verdict) {
    case caskro::CommandLineVerdict::kHelp:
      std::fputs(caskro::Usage().c_str(), stdout);
      return platform::CloseStandardOutput("caskro", 0);
    case caskro::CommandLineVerdict::kVersion:
      std::fputs(caskro::Version().c_str(), stdout);
      return platform::CloseStandardOutput("caskro", 0);
    case caskro::CommandLineVerdict::kBadUsage:
      std::fprintf(stderr, "%s\n", command_line.error.c_str());
      return caskro::kUsageExitStatus;
    case caskro::CommandLineVerdict::kRun:
      break;
  }

  casino::ProgramSettings settings = command_line.settings;
  settings.process_id = ::getpid();
  platform::PosixPlatform posix(settings.local_keys ? platform::LocalKeys::kWhenAllowed
                                                    : platform::LocalKeys::kNever);
  posix.ports().ExpectLine(settings.door.line_override);
  platform::InstallServices(posix.services());
  const int status = casino::RunCasinoProgram(settings);
  door::CloseLink();
  return status;
}
