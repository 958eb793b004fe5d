#include "pty_session.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace bench {
namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what + ": " + ::strerror(errno)); }

// The printable tail of what came, for a failure message.
std::string Tail(const std::string& bytes) {
  std::string tail = bytes.substr(bytes.size() > 120 ? bytes.size() - 120 : 0);
  for (char& c : tail) {
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '.';
  }
  return tail;
}

}  // namespace

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

Pty::Pty() {
  // Close-on-exec, so no child keeps the master open and a hang-up is real.
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) Fail("posix_openpt");
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) Fail("grantpt/unlockpt");
  char name[128];
  if (::ptsname_r(master_, name, sizeof name) != 0) Fail("ptsname_r");
  slave_path_ = name;
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

Pty::~Pty() { HangUp(); }

int Pty::OpenRawSlave() const {
  const int fd = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) Fail("open " + slave_path_);
  termios raw{};
  ::tcgetattr(fd, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(fd, TCSANOW, &raw);
  return fd;
}

void Pty::HangUp() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

void Pty::Send(std::string_view bytes) const { SendAll(master_, bytes); }

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
    } else if (errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 1000);
    } else if (errno != EINTR) {
      Fail("write to the caller's end of the line");
    }
  }
}

namespace {

void SetBuffers(int fd, int bytes) {
  if (bytes <= 0) return;
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0) {
    Fail("setsockopt SO_SNDBUF/SO_RCVBUF");
  }
}

}  // namespace

SocketLine::SocketLine(int buffer_bytes) {
  if (buffer_bytes > 0) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) Fail("socketpair");
    near_ = pair[0];
    far_ = pair[1];
    SetBuffers(near_, buffer_bytes);
    SetBuffers(far_, buffer_bytes);
    ::fcntl(near_, F_SETFL, ::fcntl(near_, F_GETFL) | O_NONBLOCK);
    return;
  }
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) Fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    Fail("listen on loopback");
  }
  near_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (near_ < 0 || ::connect(near_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Fail("connect");
  far_ = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listener);
  if (far_ < 0) Fail("accept");
  // Keys go out as typed, as a caller's client sends them.
  const int one = 1;
  ::setsockopt(near_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::fcntl(near_, F_SETFL, ::fcntl(near_, F_GETFL) | O_NONBLOCK);
}

SocketLine::~SocketLine() {
  CloseFar();
  HangUp();
}

void SocketLine::CloseFar() {
  if (far_ >= 0) ::close(far_);
  far_ = -1;
}

void SocketLine::HangUp() {
  if (near_ >= 0) ::close(near_);
  near_ = -1;
}

void SocketLine::Send(std::string_view bytes) const { SendAll(near_, bytes); }

Child::Child(const SpawnOptions& options) {
  std::vector<char*> argv;
  for (const std::string& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0) {
    const int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(options.stdin_fd >= 0 ? options.stdin_fd : null_fd, 0);
    ::dup2(options.stdout_fd >= 0 ? options.stdout_fd : null_fd, 1);
    ::dup2(null_fd, 2);
    // Out of the way first, so no handed-over number lands on another's source.
    constexpr int kParked = 900;
    for (std::size_t i = 0; i < options.descriptors.size(); ++i) {
      ::dup2(options.descriptors[i].second, kParked + static_cast<int>(i));
    }
    ::close_range(3, kParked - 1, 0);
    for (std::size_t i = 0; i < options.descriptors.size(); ++i) {
      ::dup2(kParked + static_cast<int>(i), options.descriptors[i].first);
    }
    ::close_range(kParked, ~0U, 0);
    if (options.cpus != nullptr) ::sched_setaffinity(0, sizeof *options.cpus, options.cpus);
    for (const auto& [name, value] : options.env) ::setenv(name.c_str(), value.c_str(), 1);
    if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) ::_exit(126);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
}

Child::~Child() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    Wait();
  }
}

int Child::Wait() {
  if (reaped_) return status_;
  int status = 0;
  rusage usage{};
  while (::wait4(pid_, &status, 0, &usage) < 0) {
    if (errno != EINTR) Fail("wait4");
  }
  cpu_ms_ = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  reaped_ = true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

namespace {

// The first field of /proc/PID/schedstat: nanoseconds on a CPU, to the
// nanosecond, while the process runs and until it is reaped.
bool ReadCpuNanoseconds(pid_t pid, std::uint64_t& nanoseconds) {
  return static_cast<bool>(std::ifstream("/proc/" + std::to_string(pid) + "/schedstat") >> nanoseconds);
}

}  // namespace

double Child::CpuMillisecondsSoFar() const {
  std::uint64_t nanoseconds = 0;
  if (!ReadCpuNanoseconds(pid_, nanoseconds)) Fail("read /proc/" + std::to_string(pid_) + "/schedstat");
  return static_cast<double>(nanoseconds) / 1e6;
}

bool Child::Running() {
  if (reaped_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
  reaped_ = true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return false;
}

PinnedReader::PinnedReader() {
  if (::sched_getaffinity(0, sizeof saved_, &saved_) != 0 || CPU_COUNT(&saved_) < 2) return;
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
    if (CPU_ISSET(cpu, &saved_)) {
      reader_cpu_ = cpu;
      break;
    }
  }
  others_ = saved_;
  CPU_CLR(reader_cpu_, &others_);
  cpu_set_t reader;
  CPU_ZERO(&reader);
  CPU_SET(reader_cpu_, &reader);
  pinned_ = ::sched_setaffinity(0, sizeof reader, &reader) == 0;
}

PinnedReader::~PinnedReader() {
  if (pinned_) ::sched_setaffinity(0, sizeof saved_, &saved_);
}

ProcessUsage ReadProcessUsage(pid_t pid) {
  ProcessUsage usage;
  const std::string proc = "/proc/" + std::to_string(pid);
  ReadCpuNanoseconds(pid, usage.cpu_ns);
  {
    std::ifstream stat(proc + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name may hold blanks; the fields count from its ')'.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    std::uint64_t utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    }
    usage.cpu_ticks = utime + stime;
  }
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("voluntary_ctxt_switches:")) usage.wakeups = std::stoull(line.substr(24));
  }
  return usage;
}

Receiver::Receiver(int fd) : fd_(fd), buffer_(1 << 20) {}

void Receiver::Reset() {
  received_.clear();
  searched_ = 0;
  reads_ = 0;
  first_byte_ = last_read_ = done_ = Clock::time_point{};
}

void Receiver::Expect(std::size_t bytes) {
  const std::string kept = received_;
  received_.resize(std::max(bytes, kept.size()));  // the pages touched now, not while timed
  received_ = kept;
}

void Receiver::Consume(std::size_t count) {
  if (count >= received_.size()) {
    Reset();
    return;
  }
  received_.erase(0, count);
  searched_ = searched_ > count ? searched_ - count : 0;
}

void Receiver::Pump(int timeout_ms) {
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    if (got > 0) {
      last_read_ = Clock::now();
      if (received_.empty()) first_byte_ = last_read_;
      received_.append(buffer_.data(), static_cast<std::size_t>(got));
      ++reads_;
      return;
    }
    if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      ended_ = true;  // EIO: every slave descriptor is closed
      return;
    }
    if (errno == EINTR) continue;
    if (timeout_ms == 0) return;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return;
    timeout_ms = 0;
  }
}

template <typename Met>
void Receiver::Await(Met met, std::chrono::milliseconds limit, const std::string& what) {
  const Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    if (met()) {
      done_ = last_read_;
      return;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (ended_ || left <= 0) {
      throw std::runtime_error("waiting for " + what + (ended_ ? ": the line closed" : ": timed out") +
                               " after " + std::to_string(received_.size()) + " bytes ending \"" +
                               Tail(received_) + "\"");
    }
    Pump(static_cast<int>(std::max<long long>(left, 1)));
  }
}

void Receiver::UntilText(std::string_view needle, std::chrono::milliseconds limit) {
  std::string what(1, '"');
  what.append(needle);
  what.push_back('"');
  std::size_t from = searched_;
  Await(
      [&] {
        const std::size_t at = received_.find(needle, from);
        if (at != std::string::npos) {
          searched_ = at + needle.size();
          return true;
        }
        if (received_.size() >= needle.size()) from = std::max(from, received_.size() - needle.size() + 1);
        return false;
      },
      limit, what);
}

void Receiver::UntilCount(std::size_t count, std::chrono::milliseconds limit) {
  Await([&] { return received_.size() >= count; }, limit, std::to_string(count) + " bytes");
}

void Receiver::UntilEnd(std::chrono::milliseconds limit) {
  Await([&] { return ended_; }, limit, "the end of the line");
  done_ = last_read_;
}

void Receiver::For(std::chrono::milliseconds span) {
  const Clock::time_point until = Clock::now() + span;
  while (!ended_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) break;
    Pump(static_cast<int>(left));
  }
}

}  // namespace bench
