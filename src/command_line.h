// The program's command line and environment, read once at start into the
// one settings record the layers are given. Nothing below main() reads
// either.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "casino/driver.h"

namespace caskro {

enum class CommandLineVerdict {
  kRun,
  kHelp,     // print Usage() on standard output, exit 0
  kVersion,  // print Version() on standard output, exit 0
  kBadUsage, // print error on standard error, exit kUsageExitStatus
};

inline constexpr int kUsageExitStatus = 64;  // sysexits' EX_USAGE

struct CommandLine {
  CommandLineVerdict verdict = CommandLineVerdict::kRun;
  casino::ProgramSettings settings;
  std::string error;  // one line, for kBadUsage
};

// Lookup of an environment variable: its value, or nullopt when unset.
using EnvironmentLookup = std::optional<std::string> (*)(const char* name);
std::optional<std::string> ProcessEnvironment(const char* name);

// argv as main() gets it. Relative paths are made absolute against
// start_directory, the directory the program was started in.
CommandLine ReadCommandLine(const std::vector<std::string>& arguments, std::string_view start_directory,
                            EnvironmentLookup environment = ProcessEnvironment);

std::string Usage();
std::string Version();

}  // namespace caskro
