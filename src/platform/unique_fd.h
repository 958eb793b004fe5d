// Ownership of one POSIX file descriptor, and read/write/close calls that
// survive signals. Used for files, ttys and sockets alike, so nothing here
// assumes a regular file. Errors come back as errno values; turning them into
// DOS numbers is the caller's business (see posix_errors.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

// Move-only owner of a descriptor; -1 means none.
class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  // Closes silently; call Close() first wherever a close error matters.
  ~UniqueFd();

  int fd() const noexcept { return fd_; }
  bool IsOpen() const noexcept { return fd_ >= 0; }
  // Gives up ownership without closing.
  int Release() noexcept;
  // Closes the current descriptor (ignoring errors) and owns fd instead.
  void Reset(int fd = -1) noexcept;
  // Closes now: 0 or the errno of close(). The descriptor is gone either way.
  int Close() noexcept;

 private:
  int fd_ = -1;
};

// Outcome of a transfer: bytes moved, and 0 or the errno that stopped it.
struct FdTransfer {
  std::size_t bytes = 0;
  int error = 0;
};

// One read(); retried on EINTR. bytes == 0 with error == 0 is the end.
FdTransfer ReadSome(int fd, std::span<std::uint8_t> buf);
// One write(); retried on EINTR, so it may move fewer bytes than asked.
FdTransfer WriteSome(int fd, std::span<const std::uint8_t> buf);
// One writev() of two pieces, the second after the first; as WriteSome.
FdTransfer WriteSomeOf(int fd, std::span<const std::uint8_t> first, std::span<const std::uint8_t> second);
// One send() that never waits, on a socket whatever its flags; retried on
// EINTR. A closed peer is EPIPE, not a signal.
FdTransfer SendSomeNow(int fd, std::span<const std::uint8_t> buf);
// The same as one sendmsg() of two pieces, the second after the first.
FdTransfer SendSomeOfNow(int fd, std::span<const std::uint8_t> first, std::span<const std::uint8_t> second);
// One recv() that never waits, on a socket whatever its flags; retried on
// EINTR. bytes == 0 with error == 0 is the end.
FdTransfer ReceiveSomeNow(int fd, std::span<std::uint8_t> buf);
// Writes until all of buf is out or an error stops it (EAGAIN included, for a
// non-blocking descriptor); bytes counts what went out before the error.
FdTransfer WriteAll(int fd, std::span<const std::uint8_t> buf);
// close(), not retried: Linux has released the descriptor even when close()
// reports EINTR, and a retry could close one another thread just opened. So
// EINTR counts as success here.
int CloseFd(int fd);

}  // namespace platform
