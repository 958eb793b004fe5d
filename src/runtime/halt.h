// How the program ends. A halt or a run-time error unwinds to RunProgram, the
// one place where the exit procedures run (last installed first) and the exit
// status is decided, so every end of the program takes the same path.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include "runtime/source_location.h"

namespace runtime {

using ExitProcedure = void (*)();

// Where a run-time error happened: segment is the number of the source module
// that raised it (see ModuleNumber), offset the line in that module.
struct ErrorLocation {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

// The exit procedure to run next at program end. Each is taken out of the
// chain before it is called; it may put back the one it replaced.
extern ExitProcedure ExitProc;
// The program's exit code: the halt code, or the run-time error's number.
extern int ExitCode;
// Set by a run-time error, cleared by a halt. An exit procedure that clears
// it keeps the runtime from printing its own message.
extern std::optional<ErrorLocation> ErrorAddr;

// Halt codes of the door.
enum class HaltCode : int {
  kNormal = 0,
  kCarrierLost = 1,
  kTimeLimit = 2,
  kInactivity = 3,
  kNoDropFile = 5,
  kBadDirectory = 6,
  kBreak = 255,
};

[[noreturn]] void HaltProgram(int code);
[[noreturn]] inline void HaltProgram(HaltCode code) { HaltProgram(static_cast<int>(code)); }

// Ends the program with run-time error code, located at the caller.
[[noreturn]] void RunError(int code, runtime::SourceLocation where = runtime::SourceLocation::current());

// Runs body as the whole program, then the exit procedures. Returns the
// process exit status (the low eight bits of ExitCode).
int RunProgram(const std::function<void()>& body);

// The module number a source file is reported under; 0 for an unlisted one.
std::uint16_t ModuleNumber(const char* file_name);

}  // namespace runtime
