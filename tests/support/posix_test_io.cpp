#include "support/posix_test_io.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace testing_support {
namespace {

[[noreturn]] void Fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

PtyPair::PtyPair() {
  master.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master.IsOpen()) Fail("posix_openpt");
  if (::grantpt(master.fd()) != 0 || ::unlockpt(master.fd()) != 0) Fail("unlockpt");
  char name[128];
  if (::ptsname_r(master.fd(), name, sizeof name) != 0) Fail("ptsname_r");
  slave_path = name;
  slave.Reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave.IsOpen()) Fail("open pty slave");
}

PipePair::PipePair() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) Fail("pipe2");
  read_end.Reset(ends[0]);
  write_end.Reset(ends[1]);
}

void FillPipe(const PipePair& pipe) {
  const int flags = fcntl(pipe.write_end.fd(), F_GETFL);
  ASSERT_EQ(fcntl(pipe.write_end.fd(), F_SETFL, flags | O_NONBLOCK), 0);
  const std::string block(65536, 'x');
  while (write(pipe.write_end.fd(), block.data(), block.size()) > 0) {
  }
  ASSERT_EQ(fcntl(pipe.write_end.fd(), F_SETFL, flags), 0);
}

SocketPair::SocketPair() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) Fail("socketpair");
  near.Reset(ends[0]);
  far.Reset(ends[1]);
}

TcpConnection::TcpConnection() {
  platform::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!listener.IsOpen() || ::bind(listener.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.fd(), 1) != 0 ||
      ::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    Fail("listen on loopback");
  }
  far.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!far.IsOpen() || ::connect(far.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    Fail("connect");
  }
  near.Reset(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!near.IsOpen()) Fail("accept");
}

SessionHolder::SessionHolder(int terminal_fd) {
  PipePair ready;
  PipePair hold;
  pid_ = ::fork();
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0) {
    // Only system calls between fork and _exit.
    char byte = ::setsid() >= 0 && ::ioctl(terminal_fd, TIOCSCTTY, 0) == 0 ? 'y' : 'n';
    [[maybe_unused]] ssize_t ignored = ::write(ready.write_end.fd(), &byte, 1);
    ::close(hold.write_end.fd());
    ignored = ::read(hold.read_end.fd(), &byte, 1);
    ::_exit(0);
  }
  hold_ = std::move(hold.write_end);
  ready.write_end.Close();
  char byte = 0;
  if (::read(ready.read_end.fd(), &byte, 1) != 1 || byte != 'y') {
    hold_.Close();
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("no session could take the terminal");
  }
}

SessionHolder::~SessionHolder() {
  hold_.Close();
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

void WriteBytes(int fd, std::string_view bytes) {
  const platform::FdTransfer put =
      platform::WriteAll(fd, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  if (put.error != 0) {
    errno = put.error;
    Fail("write");
  }
}

bool Readable(int fd, std::chrono::milliseconds within) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, static_cast<int>(within.count())) > 0 && (entry.revents & POLLIN) != 0;
}

std::string ReadBytes(int fd, std::size_t expected, std::chrono::milliseconds limit) {
  std::string got;
  const double end = NowMilliseconds() + static_cast<double>(limit.count());
  while (got.size() < expected) {
    const double left = end - NowMilliseconds();
    if (left <= 0 || !Readable(fd, std::chrono::milliseconds(static_cast<int>(left) + 1))) break;
    std::uint8_t buffer[4096];
    const platform::FdTransfer read = platform::ReadSome(fd, buffer);
    if (read.bytes == 0) break;
    got.append(reinterpret_cast<const char*>(buffer), read.bytes);
  }
  return got;
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* old = ::getenv(name_.c_str())) saved_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (saved_) {
    ::setenv(name_.c_str(), saved_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

std::chrono::microseconds ProcessCpuTime() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto micros = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  return micros(usage.ru_utime) + micros(usage.ru_stime);
}

double NowMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

}  // namespace testing_support

namespace testing_support {

HeldLock::HeldLock(const std::string& path, bool exclusive)
    : fd_(::open(path.c_str(), (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC)) {
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  if (!fd_.IsOpen() || ::fcntl(fd_.fd(), F_OFD_SETLK, &lock) != 0) {
    throw std::runtime_error("cannot lock " + path + ": " + std::strerror(errno));
  }
}

ThreadTimes ThisThreadTimes() {
  // "running waiting slices", the first two in nanoseconds.
  std::FILE* stats = std::fopen("/proc/thread-self/schedstat", "r");
  unsigned long long running = 0;
  unsigned long long waiting = 0;
  if (stats != nullptr) {
    if (std::fscanf(stats, "%llu %llu", &running, &waiting) != 2) running = waiting = 0;
    std::fclose(stats);
  }
  return {static_cast<double>(running) / 1e6, static_cast<double>(waiting) / 1e6};
}

double BlockedMillisecondsSince(double start_ms, const ThreadTimes& start) {
  const double wall = NowMilliseconds() - start_ms;
  const ThreadTimes now = ThisThreadTimes();
  return wall - (now.running_ms - start.running_ms) - (now.runnable_ms - start.runnable_ms);
}

termios TerminalAttributes(int fd) {
  termios attributes{};
  EXPECT_EQ(tcgetattr(fd, &attributes), 0) << "tcgetattr: " << std::strerror(errno);
  return attributes;
}

void ExpectSameTerminal(const termios& a, const termios& b) {
  EXPECT_EQ(a.c_iflag, b.c_iflag);
  EXPECT_EQ(a.c_oflag, b.c_oflag);
  EXPECT_EQ(a.c_cflag, b.c_cflag);
  EXPECT_EQ(a.c_lflag, b.c_lflag);
  EXPECT_EQ(a.c_cc[VMIN], b.c_cc[VMIN]);
  EXPECT_EQ(a.c_cc[VTIME], b.c_cc[VTIME]);
}

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace testing_support
