#include "platform/posix_calls.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "platform/system_calls.h"
#include "platform/unique_fd.h"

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

void HoldStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (IsOpenDescriptor(fd)) continue;
    int held = -1;
    do {
      held = ::open("/dev/null", O_RDWR);
    } while (held < 0 && errno == EINTR);
    // The lowest free number is fd itself, as those below it are open.
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

int ForegroundGroup(int fd, pid_t& group) {
  group = ::tcgetpgrp(fd);
  return group >= 0 ? 0 : errno;
}

pid_t OwnProcessGroup() { return ::getpgrp(); }

namespace {

// The controlling terminal's device in a /proc/PID/stat line (tty_nr, the
// seventh field, after the command in parentheses); false without one.
bool ControllingTerminalIn(std::string_view stat, dev_t& device) {
  const std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return false;
  std::string rest(stat.substr(close + 1));
  unsigned long long tty = 0;
  char state = 0;
  long long parent = 0, group = 0, session = 0;
  if (std::sscanf(rest.c_str(), " %c %lld %lld %lld %llu", &state, &parent, &group, &session, &tty) != 5) {
    return false;
  }
  if (tty == 0) return false;
  device = makedev(static_cast<unsigned>((tty >> 8) & 0xfff), static_cast<unsigned>((tty & 0xff) | ((tty >> 12) & 0xfff00)));
  return true;
}

}  // namespace

bool IsSomeSessionsTerminal(int fd) {
  struct stat terminal {};
  if (StatDescriptor(fd, terminal) != 0 || !S_ISCHR(terminal.st_mode)) return false;
  // Only the master side names the slave's session (TIOCGSID), and the door
  // holds the slave: ask the processes instead, once, at start.
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return false;
  bool held = false;
  std::array<char, 1024> buffer;
  while (!held) {
    const dirent* entry = ::readdir(processes);
    if (entry == nullptr) break;
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const std::string path = std::string("/proc/") + entry->d_name + "/stat";
    const UniqueFd stat_file(Sys().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (!stat_file.IsOpen()) continue;
    const FdTransfer got =
        ReadSome(stat_file.fd(), std::span(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size() - 1));
    dev_t device = 0;
    held = got.bytes > 0 && ControllingTerminalIn(std::string_view(buffer.data(), got.bytes), device) &&
           device == terminal.st_rdev;
  }
  ::closedir(processes);
  return held;
}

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

int ReopenNonBlocking(int fd, int access_mode, int& copy) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  for (;;) {
    copy = Sys().open(path.c_str(), (access_mode & O_ACCMODE) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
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

namespace {

// The datagram syslog(3) sends, but on a socket that never waits: a stuck
// log daemon must not hold the call up.
void SendToSystemLog(std::string_view line) {
  static int log_socket = -1;
  if (log_socket < 0) log_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (log_socket < 0) return;
  const time_t now = ::time(nullptr);
  tm local {};
  ::localtime_r(&now, &local);
  char stamp[32];
  ::strftime(stamp, sizeof stamp, "%b %e %T", &local);
  std::string message(1, '<');
  message += std::to_string(LOG_USER | LOG_ERR) + ">" + stamp + " caskro[" + std::to_string(::getpid()) + "]: ";
  message += line;
  sockaddr_un address {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, "/dev/log", sizeof address.sun_path - 1);
  ::sendto(log_socket, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
           reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

SystemLogWriter system_log_writer = SendToSystemLog;

}  // namespace

void WriteSystemLog(std::string_view line) { system_log_writer(line); }

SystemLogWriter SetSystemLogWriter(SystemLogWriter writer) {
  const SystemLogWriter before = system_log_writer;
  system_log_writer = writer;
  return before;
}

}  // namespace platform
