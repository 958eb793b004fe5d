// The local console on POSIX: keys from standard input, decoded from the
// terminal's escape sequences into PC keys, and a buffered standard output
// that never blocks for good (see posix_output.h): a wait for room is one
// that a hangup, termination or break signal ends. Standard output that
// fails, or takes nothing for kOutputStallMilliseconds, is given up for the
// rest of the run. Standard error is written the same way, one line at a
// time: a line it cannot take within kErrorLineMilliseconds is dropped, and
// standard error given up for the rest of the run.
// When the input is a terminal it is put into raw mode for the run (no echo,
// no line editing, Ctrl-C and Enter arrive as the bytes 3 and 13) and given
// back as it was. The process signals behind BreakPending and HangupPending
// are installed by the constructor (see posix_signals.h).
#pragma once

#include <termios.h>

#include <cstdint>
#include <deque>
#include <span>
#include <string>

#include "platform/console.h"
#include "platform/posix_output.h"
#include "platform/terminal_keys.h"

namespace platform {

class PosixConsole : public Console {
 public:
  // The descriptors stay the caller's; the console never closes them.
  explicit PosixConsole(int input_fd = 0, int output_fd = 1, int error_fd = 2);
  ~PosixConsole() override;
  PosixConsole(const PosixConsole&) = delete;
  PosixConsole& operator=(const PosixConsole&) = delete;

  // Never blocks for long: after an ESC it waits kEscapeGraceMilliseconds for
  // the rest of a sequence, and only then.
  bool KeyPressed() override;
  std::uint8_t ReadKey() override;
  bool InputEnded() override;

  DosError Write(std::span<const std::uint8_t> bytes) override;
  DosError WriteLocalCopy(std::span<const std::uint8_t> bytes) override;
  DosError Flush() override;
  void WriteDiagnostic(std::string_view line) override;

  bool BreakPending() override;
  bool HangupPending() override;

  // Gives the terminal its settings back; harmless to call again.
  void Restore();
  // Standard input is the caller's own line: leave it alone from now on.
  void StopInput();
  // Standard output is the caller's own line: the local copy must not go there.
  void SetScreenIsLink(bool screen_is_link) { screen_is_link_ = screen_is_link; }
  // Shows bytes 128..255 of the local copy as their code page 437 characters.
  void SetShowCp437(bool show) { show_cp437_ = show; }
  // True when output_fd is a terminal and the locale's character set is UTF-8.
  static bool Cp437DisplayByDefault(int output_fd = 1);

  // For the waiter: the descriptor to poll, -1 once no key can come; and
  // whether decoded keys already wait.
  int InputFd() const;
  bool InputBuffered() const { return !keys_.empty(); }
  // The descriptors as given, to compare with the caller's line.
  int input_fd() const { return input_fd_; }
  int output_fd() const { return output_fd_; }

  static constexpr int kEscapeGraceMilliseconds = 30;
  static constexpr std::size_t kOutputBufferSize = 1 << 18;  // the link's block size
  // A standard output that takes nothing for this long counts as failed.
  static constexpr int kOutputStallMilliseconds = 60'000;
  // A line for standard error must go out within this.
  static constexpr int kErrorLineMilliseconds = 1000;

  using ScreenWrites = PosixOutput::Writes;
  ScreenWrites screen_writes() const { return screen_.writes(); }
  ScreenWrites error_writes() const { return error_.writes(); }
  bool error_given_up() const { return error_given_up_; }

 private:
  // One poll of at most timeout and one read; false when no byte came.
  bool ReadInput(int timeout_milliseconds);
  void Gather(std::span<const std::uint8_t> bytes);
  void FailOutput(DosError error, const std::string& why);

  int input_fd_;
  int output_fd_;
  bool input_ended_ = false;
  bool input_stopped_ = false;
  bool terminal_saved_ = false;
  termios saved_terminal_{};
  TerminalKeyDecoder decoder_;
  std::deque<std::uint8_t> keys_;

  std::string output_;
  PosixOutput screen_;
  PosixOutput error_;
  bool error_given_up_ = false;
  DosError output_error_ = kNoError;
  bool screen_is_link_ = false;
  bool show_cp437_ = false;
};

}  // namespace platform
