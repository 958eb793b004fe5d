#include "runtime/halt.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "runtime/io_result.h"
#include "runtime/std_output.h"

namespace runtime {

ExitProcedure ExitProc = nullptr;
int ExitCode = 0;
std::optional<ErrorLocation> ErrorAddr;

namespace {

// Thrown by a halt or a run-time error and caught only by RunProgram, so the
// stack unwinds to the exit procedures. Not a std::exception on purpose.
struct ProgramEnd {};

// Heap exhaustion and stray exceptions end the program like a run-time error.
constexpr int kHeapOverflow = 203;
constexpr int kUnhandledException = 217;

// The numbers the termination report gives as the error's segment. Keep the
// order: the numbers are documented for sysops.
constexpr const char* kModules[] = {
    "",  // 0: unlisted
    "casino/driver.cpp",      "casino/config.cpp",     "casino/screen.cpp",
    "casino/menu.cpp",        "casino/wager.cpp",      "casino/high_low.cpp",
    "casino/number_guess.cpp", "casino/blackjack.cpp", "door/door_state.cpp",
    "door/modem.cpp",         "door/color_output.cpp", "door/key_input.cpp",
    "door/file_display.cpp",  "runtime/real48.cpp",    "runtime/numbers.cpp",
    "runtime/text_file.cpp",  "runtime/record_file.cpp", "runtime/std_output.cpp",
    "runtime/dos.cpp",        "runtime/halt.cpp",      "src/main.cpp",
    "casino/user_file.cpp",
};

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void RunExitProcedures() {
  while (ExitProc != nullptr) {
    const ExitProcedure procedure = ExitProc;
    ExitProc = nullptr;
    try {
      procedure();
    } catch (const ProgramEnd&) {
      // A halt or run-time error inside an exit procedure: the rest of the
      // chain still runs, with the new exit code.
    }
  }
}

void WriteRuntimeErrorMessage() {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %d at %04X:%04X.", ExitCode,
                static_cast<unsigned>(ErrorAddr->segment), static_cast<unsigned>(ErrorAddr->offset));
  WriteStdOutUnchecked(line);
  WriteStdOutUnchecked("\r\n");
}

}  // namespace

std::uint16_t ModuleNumber(const char* file_name) {
  const std::string_view name(file_name);
  for (std::uint16_t i = 1; i < std::size(kModules); ++i) {
    if (EndsWith(name, kModules[i])) return i;
  }
  return 0;
}

void HaltProgram(int code) {
  ExitCode = code;
  ErrorAddr.reset();
  throw ProgramEnd{};
}

void RunError(int code, runtime::SourceLocation where) {
  ExitCode = code;
  ErrorAddr = ErrorLocation{ModuleNumber(where.file_name()), static_cast<std::uint16_t>(where.line())};
  throw ProgramEnd{};
}

int RunProgram(const std::function<void()>& body) {
  ExitProc = nullptr;
  ExitCode = 0;
  ErrorAddr.reset();
  ResetIoError();

  try {
    body();
    ExitCode = 0;  // falling off the end is a halt with code 0
  } catch (const ProgramEnd&) {
  } catch (const std::bad_alloc&) {
    ExitCode = kHeapOverflow;
    ErrorAddr = ErrorLocation{};
  } catch (...) {
    ExitCode = kUnhandledException;
    ErrorAddr = ErrorLocation{};
  }
  RunExitProcedures();
  if (ErrorAddr) WriteRuntimeErrorMessage();
  FlushOutput();
  return ExitCode & 0xFF;
}

}  // namespace runtime
