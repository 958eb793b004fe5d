// The local console on POSIX: keys from standard input, decoded from the
// terminal's escape sequences into PC keys, and a buffered standard output
// that never blocks for good (see posix_output.h): a wait for room is one
// that a hangup, termination or break signal ends. Standard output that
// fails, or takes nothing for kOutputStallMilliseconds, is given up for the
// rest of the run. Standard error is written the same way, one line at a
// time: a line it cannot take within kErrorLineMilliseconds is dropped, and
// standard error given up for the rest of the run.
// When the input is a terminal the console may take (its own controlling
// terminal with its process group in the foreground, or a terminal that is
// no session's), it is put into raw mode for the run (no echo, no line
// editing, Ctrl-C and Enter arrive as the bytes 3 and 13) and given back as
// it was; any other terminal is the sysop's, and left alone. The process
// signals behind BreakPending and HangupPending are installed by the
// constructor (see posix_signals.h). Diagnostics go to standard error, or to
// the system log once standard error is known to be the caller's line.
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

// Whether standard input may serve as the local keyboard.
enum class LocalKeys {
  kWhenAllowed,  // anything but a terminal that is not the console's to take
  kNever,        // left alone whatever it is (the board's own console)
};

class PosixConsole : public Console {
 public:
  // The descriptors stay the caller's; the console never closes them.
  explicit PosixConsole(int input_fd = 0, int output_fd = 1, int error_fd = 2,
                        LocalKeys local_keys = LocalKeys::kWhenAllowed);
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
  // Standard error is the caller's own line: diagnostics go to the system log.
  void SetErrorIsLink(bool error_is_link) { error_is_link_ = error_is_link; }
  // A terminal on input_fd that the console may take as its keyboard.
  static bool MayTakeTerminal(int input_fd);
  // True when output_fd is a terminal and the locale's character set is UTF-8.
  static bool Cp437DisplayByDefault(int output_fd = 1);

  // For the waiter: the descriptor to poll, -1 once no key can come; and
  // whether decoded keys already wait.
  int InputFd() const;
  bool InputBuffered() const { return !keys_.empty(); }
  // The descriptors as given, to compare with the caller's line.
  int input_fd() const { return input_fd_; }
  int output_fd() const { return output_fd_; }
  int error_fd() const { return error_.fd(); }

  static constexpr int kEscapeGraceMilliseconds = 30;
  // Output gathers up to this much; a screen's blocks go as they come.
  static constexpr std::size_t kOutputBufferSize = 1 << 16;
  // A local copy this large is written as it comes, not gathered first.
  static constexpr std::size_t kDirectWriteBytes = 1 << 14;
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
  // Bytes for the screen: gathered, or a screen's block written straight
  // from its own bytes after what was gathered.
  void Gather(std::span<const std::uint8_t> bytes);
  // Writes bytes out, waiting for room as the screen needs; a failure gives
  // the screen up.
  void Put(std::span<const std::uint8_t> bytes);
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
  bool error_is_link_ = false;
};

}  // namespace platform
