#include "platform/posix_calls.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "platform/system_calls.h"

namespace platform {

int Poll(std::span<pollfd> fds, int timeout_milliseconds, int& ready) {
  ready = Sys().poll(fds.data(), fds.size(), timeout_milliseconds);
  if (ready >= 0) return 0;
  ready = 0;
  return errno;
}

int PollOne(int fd, short events, int timeout_milliseconds, short& revents) {
  pollfd entry{fd, events, 0};
  int ready = 0;
  const int error = Poll({&entry, 1}, timeout_milliseconds, ready);
  revents = ready > 0 ? entry.revents : 0;
  return error;
}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

int GetTerminalAttributes(int fd, termios& attributes) {
  return ::tcgetattr(fd, &attributes) == 0 ? 0 : errno;
}

int SetTerminalAttributes(int fd, const termios& attributes) {
  for (;;) {
    if (::tcsetattr(fd, TCSANOW, &attributes) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

bool IsPtyMaster(int fd) {
  unsigned int number = 0;
  return ::ioctl(fd, TIOCGPTN, &number) == 0;
}

int GetModemLines(int fd, int& lines) { return ::ioctl(fd, TIOCMGET, &lines) == 0 ? 0 : errno; }

int GetTcpNoDelay(int fd, bool& no_delay) {
  int value = 0;
  socklen_t size = sizeof value;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &size) != 0) return errno;
  no_delay = value != 0;
  return 0;
}

int SetTcpNoDelay(int fd, bool no_delay) {
  const int value = no_delay ? 1 : 0;
  return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0 ? 0 : errno;
}

int GetStatusFlags(int fd, int& flags) {
  flags = Sys().fcntl(fd, F_GETFL, 0);
  return flags >= 0 ? 0 : errno;
}

int SetStatusFlags(int fd, int flags) { return Sys().fcntl(fd, F_SETFL, flags) == 0 ? 0 : errno; }

bool IsOpenDescriptor(int fd) { return fd >= 0 && Sys().fcntl(fd, F_GETFD, 0) >= 0; }

int DuplicateDescriptor(int fd, int& copy) {
  copy = Sys().fcntl(fd, F_DUPFD_CLOEXEC, 3);
  return copy >= 0 ? 0 : errno;
}

int OpenDevice(const std::string& path, int& fd) {
  for (;;) {
    fd = Sys().open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd >= 0) return 0;
    if (errno != EINTR) return errno;
  }
}

int ReopenForWritingNonBlocking(int fd, int& copy) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  for (;;) {
    copy = Sys().open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (copy >= 0) return 0;
    if (errno != EINTR) return errno;
  }
}

int StatDescriptor(int fd, struct stat& info) { return Sys().fstat(fd, &info) == 0 ? 0 : errno; }

bool SameFile(const struct stat& a, const struct stat& b) {
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
  return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

timespec MonotonicNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

std::int64_t MonotonicMilliseconds() {
  const timespec now = MonotonicNow();
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

std::int64_t CoarseMonotonicMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

int MakeNonBlockingPipe(int& read_end, int& write_end) {
  int ends[2];
  if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return errno;
  read_end = ends[0];
  write_end = ends[1];
  return 0;
}

std::string ErrorText(int error) {
  char buffer[256];
  // The GNU strerror_r returns its text, not always in buffer.
  return ::strerror_r(error, buffer, sizeof buffer);
}

}  // namespace platform
