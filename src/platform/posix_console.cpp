#include "platform/posix_console.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "platform/cp437.h"
#include "platform/posix_calls.h"
#include "platform/posix_errors.h"
#include "platform/posix_signals.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

bool LocaleIsUtf8() {
  // A locale object of its own, so the program's global locale stays "C".
  const locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return false;
  const char* codeset = ::nl_langinfo_l(CODESET, locale);
  const bool utf8 = codeset != nullptr &&
                    (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "UTF8") == 0);
  ::freelocale(locale);
  return utf8;
}

}  // namespace

PosixConsole::PosixConsole(int input_fd, int output_fd, int error_fd, LocalKeys local_keys)
    : input_fd_(input_fd),
      output_fd_(output_fd),
      screen_(output_fd, {kOutputStallMilliseconds, true, true}),
      // A signal leaves the line its second: the lines say why the program ends.
      error_(error_fd, {kErrorLineMilliseconds, false, false}) {
  InstallSignalHandlers();
  output_.reserve(kOutputBufferSize + 64);
  const bool terminal = IsTerminal(input_fd_);
  if (local_keys == LocalKeys::kNever || (terminal && !MayTakeTerminal(input_fd_))) {
    input_stopped_ = true;  // never read, its mode never touched
    return;
  }
  if (terminal && GetTerminalAttributes(input_fd_, saved_terminal_) == 0) {
    termios raw = saved_terminal_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    terminal_saved_ = SetTerminalAttributes(input_fd_, raw) == 0;
  }
}

bool PosixConsole::MayTakeTerminal(int input_fd) {
  // Only the process's own controlling terminal answers this.
  pid_t foreground = 0;
  if (ForegroundGroup(input_fd, foreground) == 0) return foreground == OwnProcessGroup();
  return !IsSomeSessionsTerminal(input_fd);
}

PosixConsole::~PosixConsole() {
  Flush();
  Restore();
}

void PosixConsole::Restore() {
  if (!terminal_saved_) return;
  terminal_saved_ = false;
  SetTerminalAttributes(input_fd_, saved_terminal_);
}

void PosixConsole::StopInput() {
  input_stopped_ = true;
  keys_.clear();
  decoder_.Reset();
  // Whoever owns the line next must find it as the session left it.
  Restore();
}

int PosixConsole::InputFd() const { return input_ended_ || input_stopped_ ? -1 : input_fd_; }

bool PosixConsole::ReadInput(int timeout_milliseconds) {
  short revents = 0;
  if (PollOne(input_fd_, POLLIN, timeout_milliseconds, revents) != 0 || revents == 0) return false;
  if ((revents & POLLNVAL) != 0) {
    input_ended_ = true;
    return false;
  }
  std::array<std::uint8_t, 256> buffer;
  const FdTransfer got = ReadSome(input_fd_, buffer);
  if (got.error == EAGAIN || got.error == EWOULDBLOCK) return false;
  if (got.bytes == 0) {
    input_ended_ = true;  // the end, or an error that no retry mends
    return false;
  }
  for (std::size_t i = 0; i < got.bytes; ++i) decoder_.Feed(buffer[i], keys_);
  return true;
}

bool PosixConsole::KeyPressed() {
  if (!keys_.empty()) return true;
  if (InputFd() < 0) return false;
  // Bytes may come that make no key (a dropped sequence); keep reading while
  // more are there, so a key behind them is not reported missing.
  for (;;) {
    const bool got = ReadInput(0);
    while (decoder_.Pending()) {
      if (input_ended_ || !ReadInput(kEscapeGraceMilliseconds)) decoder_.Expire(keys_);
    }
    if (!keys_.empty() || !got || input_ended_) break;
  }
  return !keys_.empty();
}

std::uint8_t PosixConsole::ReadKey() {
  if (keys_.empty() && !KeyPressed()) return 0;
  const std::uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

bool PosixConsole::InputEnded() { return input_stopped_ || (input_ended_ && keys_.empty()); }

void PosixConsole::Gather(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= kDirectWriteBytes) {
    // A screen's block: written from the sender's bytes, after what waits.
    if (Flush() == kNoError) Put(bytes);
    return;
  }
  // Never past the room made at the start, which would move it all.
  if (output_.size() + bytes.size() > kOutputBufferSize) Flush();
  output_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

DosError PosixConsole::Write(std::span<const std::uint8_t> bytes) {
  if (output_error_ != kNoError) return output_error_;
  Gather(bytes);
  if (output_.size() >= kOutputBufferSize) Flush();
  return output_error_;
}

DosError PosixConsole::WriteLocalCopy(std::span<const std::uint8_t> bytes) {
  if (output_error_ != kNoError || screen_is_link_) return output_error_;
  if (show_cp437_) {
    for (std::uint8_t byte : bytes) {
      if (byte < 128) {
        output_.push_back(static_cast<char>(byte));
      } else {
        AppendCp437AsUtf8(byte, output_);
      }
      if (output_.size() >= kOutputBufferSize && Flush() != kNoError) break;
    }
  } else {
    Gather(bytes);
  }
  if (output_.size() >= kOutputBufferSize) Flush();
  return output_error_;
}

void PosixConsole::FailOutput(DosError error, const std::string& why) {
  output_error_ = error;
  WriteDiagnostic("standard output: " + why + "; nothing more is shown there");
}

DosError PosixConsole::Flush() {
  if (output_error_ == kNoError && !output_.empty()) {
    Put({reinterpret_cast<const std::uint8_t*>(output_.data()), output_.size()});
  }
  output_.clear();
  return output_error_;
}

void PosixConsole::Put(std::span<const std::uint8_t> bytes) {
  DosError error = kNoError;
  std::string why;
  if (screen_.Write(bytes, error, why) == PosixOutput::Result::kFailed) FailOutput(error, why);
}

void PosixConsole::WriteDiagnostic(std::string_view line) {
  // The caller must never see the sysop's host paths and reasons.
  if (error_is_link_) {
    WriteSystemLog(line);
    return;
  }
  if (error_given_up_) return;
  std::string text = "caskro: ";
  text.append(line);
  text += '\n';
  // Unbuffered, and never a failure of the program: standard error may be
  // gone or stalled, and the call goes on without it.
  DosError error = kNoError;
  std::string why;
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (error_.Write(bytes, error, why) != PosixOutput::Result::kWritten) error_given_up_ = true;
}

bool PosixConsole::BreakPending() { return BreakSignalled(); }
bool PosixConsole::HangupPending() { return HangupSignalled(); }

bool PosixConsole::Cp437DisplayByDefault(int output_fd) { return IsTerminal(output_fd) && LocaleIsUtf8(); }

}  // namespace platform
