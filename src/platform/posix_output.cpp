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

PosixOutput::PosixOutput(int fd, Limits limits) : fd_(fd), limits_(limits) { ChooseWrites(); }

void PosixOutput::ChooseWrites() {
  write_fd_ = fd_;
  writes_ = Writes::kPlain;
  struct stat info {};
  int flags = 0;
  // Files and disks never hold a write for good; a descriptor that cannot
  // be looked at fails its first write, which says why.
  if (StatDescriptor(fd_, info) != 0 || GetStatusFlags(fd_, flags) != 0) return;
  if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) return;
  if ((flags & O_NONBLOCK) != 0) {
    writes_ = Writes::kNonBlocking;
    return;
  }
  if (S_ISSOCK(info.st_mode)) {
    writes_ = Writes::kSocket;
    return;
  }
  writes_ = Writes::kPollFirst;
  // A second open of a pty's master would make a new pty.
  if (IsPtyMaster(fd_)) return;
  int copy = -1;
  if (ReopenForWritingNonBlocking(fd_, copy) != 0) return;
  UniqueFd own(copy);
  struct stat copy_info {};
  if (StatDescriptor(copy, copy_info) != 0 || !SameFile(info, copy_info)) return;
  own_fd_ = std::move(own);
  write_fd_ = copy;
  writes_ = Writes::kNonBlocking;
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
