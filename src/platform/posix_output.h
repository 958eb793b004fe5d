// A descriptor the program writes but does not own, such as standard output
// or standard error, written so that no write blocks for good: a pipe or
// terminal through a non-blocking descriptor of its own (opened again
// through /proc), a socket with sends that never wait, and otherwise a poll
// before each write of at most PIPE_BUF bytes. The shared descriptor's flags
// are never changed: its open file is shared with whoever started us, and a
// shell or a board's logger left non-blocking breaks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/dos_error.h"
#include "platform/unique_fd.h"

namespace platform {

class PosixOutput {
 public:
  // How the descriptor is written, chosen once from what it is.
  enum class Writes {
    kPlain,        // a file: writes never wait for long
    kNonBlocking,  // a non-blocking descriptor (our own copy, or so given)
    kSocket,       // sends that never wait
    kPollFirst,    // no copy could be had: a poll, then at most PIPE_BUF
  };
  // How long a write may wait for room.
  struct Limits {
    int milliseconds = 60'000;
    // Counted from the last byte taken; else from the start of the write.
    bool since_last_byte = true;
    // A hangup, termination or break signal ends a wait at once.
    bool signals_end_waits = true;
  };
  enum class Result { kWritten, kInterrupted, kFailed };

  // How fd, which others share, is best written: a file or disk as it is,
  // a descriptor that is non-blocking already as it is, a socket by sends
  // that never wait, a pty's master after a poll, and anything else through
  // a non-blocking descriptor of our own for the same open file, put in own
  // (opened again with access_mode, or as fd is opened when it is -1), or
  // after a poll when none can be had. Nothing when fd cannot be looked at.
  static std::optional<Writes> ChooseWrites(int fd, int access_mode, UniqueFd& own);

  PosixOutput(int fd, Limits limits);
  PosixOutput(const PosixOutput&) = delete;
  PosixOutput& operator=(const PosixOutput&) = delete;

  // Writes all of bytes. kInterrupted: a signal ended a wait, and the rest
  // was left out. kFailed: an error, or no room within the limit; error and
  // why say which.
  Result Write(std::span<const std::uint8_t> bytes, DosError& error, std::string& why);
  Writes writes() const { return writes_; }
  // The descriptor as given.
  int fd() const { return fd_; }

 private:
  // Waits until the descriptor takes more, or the deadline; see Result.
  Result WaitForRoom(std::int64_t& deadline, DosError& error, std::string& why);

  int fd_;
  Limits limits_;
  UniqueFd own_fd_;
  int write_fd_ = -1;
  Writes writes_ = Writes::kPlain;
};

}  // namespace platform
