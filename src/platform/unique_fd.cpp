#include "platform/unique_fd.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/system_calls.h"

namespace platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

UniqueFd::~UniqueFd() { Reset(); }

int UniqueFd::Release() noexcept {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::Reset(int fd) noexcept {
  if (fd_ >= 0 && fd_ != fd) CloseFd(fd_);
  fd_ = fd;
}

int UniqueFd::Close() noexcept {
  if (fd_ < 0) return EBADF;
  return CloseFd(Release());
}

namespace {

// One call, retried while a signal interrupts it.
template <typename Call>
FdTransfer Retried(Call call) {
  for (;;) {
    const ssize_t moved = call();
    if (moved >= 0) return {static_cast<std::size_t>(moved), 0};
    if (errno != EINTR) return {0, errno};
  }
}

}  // namespace

FdTransfer ReadSome(int fd, std::span<std::uint8_t> buf) {
  return Retried([&] { return Sys().read(fd, buf.data(), buf.size()); });
}

FdTransfer WriteSome(int fd, std::span<const std::uint8_t> buf) {
  return Retried([&] { return Sys().write(fd, buf.data(), buf.size()); });
}

FdTransfer WriteSomeOf(int fd, std::span<const std::uint8_t> first, std::span<const std::uint8_t> second) {
  const iovec pieces[2] = {{const_cast<std::uint8_t*>(first.data()), first.size()},
                           {const_cast<std::uint8_t*>(second.data()), second.size()}};
  return Retried([&] { return Sys().writev(fd, pieces, 2); });
}

FdTransfer SendSomeNow(int fd, std::span<const std::uint8_t> buf) {
  return Retried([&] { return Sys().send(fd, buf.data(), buf.size(), MSG_DONTWAIT | MSG_NOSIGNAL); });
}

FdTransfer SendSomeOfNow(int fd, std::span<const std::uint8_t> first, std::span<const std::uint8_t> second) {
  iovec pieces[2] = {{const_cast<std::uint8_t*>(first.data()), first.size()},
                     {const_cast<std::uint8_t*>(second.data()), second.size()}};
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = 2;
  return Retried([&] { return Sys().sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL); });
}

FdTransfer ReceiveSomeNow(int fd, std::span<std::uint8_t> buf) {
  return Retried([&] { return Sys().recv(fd, buf.data(), buf.size(), MSG_DONTWAIT); });
}

FdTransfer WriteAll(int fd, std::span<const std::uint8_t> buf) {
  FdTransfer total;
  while (total.bytes < buf.size()) {
    const FdTransfer step = WriteSome(fd, buf.subspan(total.bytes));
    if (step.error != 0) {
      total.error = step.error;
      break;
    }
    // A write that takes nothing would loop forever; no device should do it.
    if (step.bytes == 0) {
      total.error = EIO;
      break;
    }
    total.bytes += step.bytes;
  }
  return total;
}

int CloseFd(int fd) {
  if (Sys().close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

}  // namespace platform
