// The local console: the sysop's keyboard and screen (standard input and
// output), and the process signals that stand for the console's Ctrl-Break and
// for a hangup of the whole session.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/dos_error.h"

namespace platform {

class Console {
 public:
  virtual ~Console() = default;

  // A local key waits. Keys without a character come as 0 then the scan code.
  virtual bool KeyPressed() = 0;
  // The next local key; only after KeyPressed() said so.
  virtual std::uint8_t ReadKey() = 0;
  // No local key will ever come again (input closed, or it is the caller's line).
  virtual bool InputEnded() = 0;

  // Standard output: the termination report and messages about the program.
  virtual DosError Write(std::span<const std::uint8_t> bytes) = 0;
  // The local copy of what the caller is shown. Dropped when the screen is the
  // caller's own line, and shown in the console's character set.
  virtual DosError WriteLocalCopy(std::span<const std::uint8_t> bytes) = 0;
  // Pushes buffered output to the screen.
  virtual DosError Flush() = 0;
  // One line for the sysop on standard error, "caskro: " in front; never
  // fails the program.
  virtual void WriteDiagnostic(std::string_view line) = 0;

  // Interrupt from the console (SIGINT): the program ends with code 255.
  virtual bool BreakPending() = 0;
  // Hangup or termination of the session (SIGHUP, SIGTERM): the call is lost.
  virtual bool HangupPending() = 0;
};

}  // namespace platform
