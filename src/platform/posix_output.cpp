#include "platform/posix_output.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <utility>

#include "platform/posix_calls.h"
#include "platform/posix_errors.h"
#include "platform/posix_signals.h"

namespace platform {

std::optional<PosixOutput::Writes> PosixOutput::ChooseWrites(int fd, int access_mode, UniqueFd& own) {
  struct stat info {};
  int flags = 0;
  if (StatDescriptor(fd, info) != 0 || GetStatusFlags(fd, flags) != 0) return std::nullopt;
  // Files and disks never hold a write for long, and an open of their own
  // would start at another offset.
  if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) return Writes::kPlain;
  if ((flags & O_NONBLOCK) != 0) return Writes::kNonBlocking;
  if (S_ISSOCK(info.st_mode)) return Writes::kSocket;
  // A second open of a pty's master would make a new pty.
  if (IsPtyMaster(fd)) return Writes::kPollFirst;
  int copy = -1;
  if (ReopenNonBlocking(fd, access_mode < 0 ? flags & O_ACCMODE : access_mode, copy) != 0) return Writes::kPollFirst;
  UniqueFd copy_held(copy);
  struct stat copy_info {};
  if (StatDescriptor(copy, copy_info) != 0 || !SameFile(info, copy_info)) return Writes::kPollFirst;
  own = std::move(copy_held);
  return Writes::kNonBlocking;
}

PosixOutput::PosixOutput(int fd, Limits limits) : fd_(fd), limits_(limits) {
  // A descriptor that cannot be looked at fails its first write, which
  // says why.
  writes_ = ChooseWrites(fd_, O_WRONLY, own_fd_).value_or(Writes::kPlain);
  write_fd_ = own_fd_.IsOpen() ? own_fd_.fd() : fd_;
}

PosixOutput::Result PosixOutput::WaitForRoom(std::int64_t& deadline, DosError& error, std::string& why) {
  for (;;) {
    // The program is ending: what the descriptor has not taken is left out.
    if (limits_.signals_end_waits && (BreakSignalled() || HangupSignalled())) return Result::kInterrupted;
    const std::int64_t now = MonotonicMilliseconds();
    if (deadline == 0) deadline = now + limits_.milliseconds;
    if (now >= deadline) {
      error = DosErrorFromErrno(EAGAIN, FileOperation::kWrite);
      const int seconds = limits_.milliseconds / 1000;
      why = "took nothing for " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
      return Result::kFailed;
    }
    // The signals' wake-up pipe, so a signal between the look above and the
    // poll still ends the wait. It is not drained: that is the input
    // waiter's, and the flags it stands for stay set.
    std::array<pollfd, 2> fds{{{write_fd_, POLLOUT, 0}, {SignalWakeFd(), POLLIN, 0}}};
    const std::size_t count = limits_.signals_end_waits && SignalWakeFd() >= 0 ? 2 : 1;
    int ready = 0;
    const int failure = Poll(std::span(fds).first(count), static_cast<int>(deadline - now), ready);
    if (failure != 0 && failure != EINTR) {
      error = DosErrorFromErrno(failure, FileOperation::kWrite);
      why = ErrorText(failure);
      return Result::kFailed;
    }
    // Room, or an error the next write reports.
    if (ready > 0 && fds[0].revents != 0) return Result::kWritten;
  }
}

PosixOutput::Result PosixOutput::Write(std::span<const std::uint8_t> bytes, DosError& error, std::string& why) {
  std::span<const std::uint8_t> rest = bytes;
  std::int64_t deadline = 0;
  while (!rest.empty()) {
    const bool poll_first = writes_ == Writes::kPollFirst;
    // After a poll, a pipe takes PIPE_BUF bytes without blocking.
    if (poll_first) {
      if (const Result waited = WaitForRoom(deadline, error, why); waited != Result::kWritten) return waited;
    }
    const std::span<const std::uint8_t> chunk = poll_first ? rest.first(std::min<std::size_t>(rest.size(), PIPE_BUF)) : rest;
    const FdTransfer put = writes_ == Writes::kSocket ? SendSomeNow(write_fd_, chunk) : WriteSome(write_fd_, chunk);
    if (put.bytes > 0) {
      rest = rest.subspan(put.bytes);
      if (limits_.since_last_byte) deadline = 0;
    } else if (put.error == EAGAIN || put.error == EWOULDBLOCK) {
      if (const Result waited = WaitForRoom(deadline, error, why); waited != Result::kWritten) return waited;
    } else {
      const int failure = put.error != 0 ? put.error : EIO;
      error = DosErrorFromErrno(failure, FileOperation::kWrite);
      why = ErrorText(failure);
      return Result::kFailed;
    }
  }
  return Result::kWritten;
}

}  // namespace platform
