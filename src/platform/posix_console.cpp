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
    : input_fd_(input_fd), output_fd_(output_fd), error_fd_(error_fd) {
  InstallSignalHandlers();
  ChooseScreenWrites();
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
  } else if (bytes.size() >= kDirectWriteBytes) {
    // A screen's block: written from the sender's bytes, after what waits.
    if (Flush() == kNoError) Put(bytes);
  } else {
    Gather(bytes);
  }
  if (output_.size() >= kOutputBufferSize) Flush();
  return output_error_;
}

void PosixConsole::ChooseScreenWrites() {
  screen_fd_ = output_fd_;
  screen_writes_ = ScreenWrites::kPlain;
  struct stat info {};
  int flags = 0;
  // Files and disks never hold a write for good; a descriptor that cannot
  // be looked at fails its first write, which says why.
  if (StatDescriptor(output_fd_, info) != 0 || GetStatusFlags(output_fd_, flags) != 0) return;
  if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) return;
  if ((flags & O_NONBLOCK) != 0) {
    screen_writes_ = ScreenWrites::kNonBlocking;
    return;
  }
  if (S_ISSOCK(info.st_mode)) {
    screen_writes_ = ScreenWrites::kSocket;
    return;
  }
  // The flag cannot be set on the descriptor itself: its open file is shared
  // with whoever started us, and a shell left non-blocking breaks.
  screen_writes_ = ScreenWrites::kPollFirst;
  if (IsPtyMaster(output_fd_)) return;
  int copy = -1;
  if (ReopenForWritingNonBlocking(output_fd_, copy) != 0) return;
  UniqueFd own(copy);
  struct stat copy_info {};
  if (StatDescriptor(copy, copy_info) != 0 || !SameFile(info, copy_info)) return;
  own_screen_fd_ = std::move(own);
  screen_fd_ = copy;
  screen_writes_ = ScreenWrites::kNonBlocking;
}

void PosixConsole::FailOutput(DosError error, const std::string& why) {
  output_error_ = error;
  WriteDiagnostic("standard output: " + why + "; nothing more is shown there");
}

bool PosixConsole::WaitForRoom(std::int64_t& deadline) {
  for (;;) {
    // The program is ending: what the screen has not taken is left out.
    if (BreakSignalled() || HangupSignalled()) return false;
    const std::int64_t now = MonotonicMilliseconds();
    if (deadline == 0) deadline = now + kOutputStallMilliseconds;
    if (now >= deadline) {
      FailOutput(DosErrorFromErrno(EAGAIN, FileOperation::kWrite),
                 "took nothing for " + std::to_string(kOutputStallMilliseconds / 1000) + " seconds");
      return false;
    }
    // The signals' wake-up pipe, so a signal between the look above and the
    // poll still ends the wait. It is not drained: that is the input
    // waiter's, and the flags it stands for stay set.
    std::array<pollfd, 2> fds{{{screen_fd_, POLLOUT, 0}, {SignalWakeFd(), POLLIN, 0}}};
    const std::size_t count = SignalWakeFd() >= 0 ? 2 : 1;
    int ready = 0;
    const int error = Poll(std::span(fds).first(count), static_cast<int>(deadline - now), ready);
    if (error != 0 && error != EINTR) {
      FailOutput(DosErrorFromErrno(error, FileOperation::kWrite), ErrorText(error));
      return false;
    }
    // Room, or an error the next write reports.
    if (ready > 0 && fds[0].revents != 0) return true;
  }
}

DosError PosixConsole::Flush() {
  if (output_error_ == kNoError) Put({reinterpret_cast<const std::uint8_t*>(output_.data()), output_.size()});
  output_.clear();
  return output_error_;
}

void PosixConsole::Put(std::span<const std::uint8_t> rest) {
  std::int64_t deadline = 0;  // counted from the last byte taken
  while (!rest.empty()) {
    const bool poll_first = screen_writes_ == ScreenWrites::kPollFirst;
    // After a poll, a pipe takes PIPE_BUF bytes without blocking.
    if (poll_first && !WaitForRoom(deadline)) break;
    const std::span<const std::uint8_t> chunk = poll_first ? rest.first(std::min<std::size_t>(rest.size(), PIPE_BUF)) : rest;
    const FdTransfer put =
        screen_writes_ == ScreenWrites::kSocket ? SendSomeNow(screen_fd_, chunk) : WriteSome(screen_fd_, chunk);
    if (put.bytes > 0) {
      rest = rest.subspan(put.bytes);
      deadline = 0;
    } else if (put.error == EAGAIN || put.error == EWOULDBLOCK) {
      if (!WaitForRoom(deadline)) break;
    } else {
      const int error = put.error != 0 ? put.error : EIO;
      FailOutput(DosErrorFromErrno(error, FileOperation::kWrite), ErrorText(error));
      break;
    }
  }
}

void PosixConsole::WriteDiagnostic(std::string_view line) {
  // The caller must never see the sysop's host paths and reasons.
  if (error_is_link_) {
    WriteSystemLog(line);
    return;
  }
  std::string text = "caskro: ";
  text.append(line);
  text += '\n';
  // Unbuffered and unchecked: standard error may be gone, and the call goes on.
  WriteAll(error_fd_, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

bool PosixConsole::BreakPending() { return BreakSignalled(); }
bool PosixConsole::HangupPending() { return HangupSignalled(); }

bool PosixConsole::Cp437DisplayByDefault(int output_fd) { return IsTerminal(output_fd) && LocaleIsUtf8(); }

}  // namespace platform
