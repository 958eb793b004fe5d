#include "support/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "support/posix_test_io.h"

extern char** environ;

namespace testing_support {
namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

platform::UniqueFd OpenDevNull() {
  platform::UniqueFd fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!fd.IsOpen()) Fail("open /dev/null");
  return fd;
}

void MakePipe(platform::UniqueFd& read_end, platform::UniqueFd& write_end) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) Fail("pipe2");
  read_end.Reset(ends[0]);
  write_end.Reset(ends[1]);
}

std::vector<std::string> ChildEnvironment(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  for (const auto& [name, value] : changes) {
    const std::string prefix = name + "=";
    std::erase_if(entries, [&](const std::string& entry) { return entry.starts_with(prefix); });
    if (value) entries.push_back(prefix + *value);
  }
  return entries;
}

std::vector<char*> PointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

constexpr int kStageDuplicate = 1;
constexpr int kStageDirectory = 2;
constexpr int kStageExec = 3;
constexpr int kStageTerminal = 4;

// Between fork and exec only async-signal-safe calls: a note to the parent
// through the status pipe, then _exit.
[[noreturn]] void ChildFails(int status_fd, int stage) {
  const int report[2] = {stage, errno};
  [[maybe_unused]] const ssize_t ignored = ::write(status_fd, report, sizeof report);
  ::_exit(127);
}

void CloseAllBut(const std::vector<int>& keep) {
  // keep is sorted and holds 0, 1 and 2.
  int from = 0;
  for (int fd : keep) {
    if (fd > from) ::syscall(SYS_close_range, from, fd - 1, 0);
    from = fd + 1;
  }
  ::syscall(SYS_close_range, from, ~0U, 0);
}

}  // namespace

std::filesystem::path CaskroBinary() { return CASKRO_BINARY; }

std::filesystem::path ToolPath(std::string_view tool) { return std::filesystem::path(CASKRO_TOOLS_DIR) / tool; }

ChildSetup DoorIn(const std::filesystem::path& directory, std::vector<std::string> arguments) {
  ChildSetup setup;
  setup.directory = directory;
  setup.arguments = std::move(arguments);
  setup.environment = {{"DOOR_COM1", std::nullopt}, {"DOOR_COM2", std::nullopt}};
  return setup;
}

ChildSetup LocalDoorIn(const std::filesystem::path& directory, std::string_view keys,
                       std::vector<std::string> arguments) {
  const std::filesystem::path file = directory / "keys";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << keys;
  ChildSetup setup = DoorIn(directory, std::move(arguments));
  setup.standard_input = platform::UniqueFd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!setup.standard_input.IsOpen()) throw std::runtime_error("open " + file.string() + ": " + strerror(errno));
  return setup;
}

platform::UniqueFd HandOverSocketLine(ChildSetup& setup, int descriptor) {
  SocketPair line;
  setup.environment.push_back({"DOOR_COM1", "fd:" + std::to_string(descriptor)});
  setup.environment.push_back({"DOOR_COM2", std::nullopt});
  setup.descriptors.emplace_back(descriptor, std::move(line.far));
  return std::move(line.near);
}

std::string ExitStatus::Describe() const {
  return exited ? "exit status " + std::to_string(code) : "killed by signal " + std::to_string(signal);
}

ChildProcess::ChildProcess(ChildSetup setup) {
  std::vector<std::string> argv_strings = {setup.program.string()};
  argv_strings.insert(argv_strings.end(), setup.arguments.begin(), setup.arguments.end());
  std::vector<std::string> env_strings = ChildEnvironment(setup.environment);
  std::vector<char*> argv = PointersTo(argv_strings);
  std::vector<char*> envp = PointersTo(env_strings);
  const std::string program = setup.program.string();
  const std::string directory = setup.directory.string();

  if (!setup.standard_input.IsOpen()) setup.standard_input = OpenDevNull();
  if (!setup.standard_output.IsOpen()) MakePipe(output_pipe_, setup.standard_output);
  if (!setup.standard_error.IsOpen()) MakePipe(error_pipe_, setup.standard_error);

  std::vector<std::pair<int, int>> moves = {{0, setup.standard_input.fd()},
                                            {1, setup.standard_output.fd()},
                                            {2, setup.standard_error.fd()}};
  for (const auto& [number, fd] : setup.descriptors) moves.emplace_back(number, fd.fd());
  std::vector<int> targets;
  for (const auto& move : moves) targets.push_back(move.first);
  std::sort(targets.begin(), targets.end());
  if (std::adjacent_find(targets.begin(), targets.end()) != targets.end()) {
    throw std::invalid_argument("two descriptors for one number");
  }
  const int above_targets = targets.back() + 1;
  std::vector<int> staged(moves.size(), -1);
  // What the child keeps: the targets, then its copy of the status pipe,
  // which lands above them all. Sized here, since the child must not allocate.
  std::vector<int> keep = targets;
  keep.push_back(-1);

  platform::UniqueFd status_read;
  platform::UniqueFd status_write;
  MakePipe(status_read, status_write);

  pid_ = ::fork();
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0) {
    // Copies above every target first, so that no move overwrites a source
    // another move still needs, nor the status pipe.
    const int status_fd = ::fcntl(status_write.fd(), F_DUPFD_CLOEXEC, above_targets);
    if (status_fd < 0) ::_exit(127);
    for (std::size_t i = 0; i < moves.size(); ++i) {
      staged[i] = ::fcntl(moves[i].second, F_DUPFD_CLOEXEC, above_targets);
      if (staged[i] < 0) ChildFails(status_fd, kStageDuplicate);
    }
    for (std::size_t i = 0; i < moves.size(); ++i) {
      if (::dup2(staged[i], moves[i].first) < 0) ChildFails(status_fd, kStageDuplicate);
    }
    keep.back() = status_fd;
    CloseAllBut(keep);

    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int number : {SIGPIPE, SIGINT, SIGHUP, SIGTERM}) ::signal(number, SIG_DFL);

    const int terminal = setup.controlling_terminal;
    if (terminal >= 0) {
      if (::setsid() < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0) ChildFails(status_fd, kStageTerminal);
      if (setup.in_background) {
        // As a shell runs a job with &: this process keeps the foreground
        // and waits, the program runs in a process group of its own, which
        // is not orphaned (its parent is in the session, in another group),
        // so the terminal would stop it as it stops a background job.
        const pid_t shell = ::getpid();
        const pid_t job = ::fork();
        if (job < 0) ChildFails(status_fd, kStageTerminal);
        if (job > 0) {
          ::setpgid(job, job);
          ::close(status_fd);
          int status = 0;
          while (::waitpid(job, &status, 0) < 0) {
            if (errno != EINTR) ::_exit(127);
          }
          if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
          ::signal(WTERMSIG(status), SIG_DFL);
          ::kill(shell, WTERMSIG(status));
          ::_exit(128 + WTERMSIG(status));
        }
        ::setpgid(0, 0);
        // The job goes with the shell, as the test kills only the shell.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != shell) ::_exit(127);
      }
    }
    for (const int fd : setup.closed) ::close(fd);

    if (!directory.empty() && ::chdir(directory.c_str()) != 0) ChildFails(status_fd, kStageDirectory);
    ::execve(program.c_str(), argv.data(), envp.data());
    ChildFails(status_fd, kStageExec);
  }

  status_write.Reset();
  int report[2] = {0, 0};
  ssize_t got;
  do {
    got = ::read(status_read.fd(), report, sizeof report);
  } while (got < 0 && errno == EINTR);
  if (got > 0) {
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    errno = report[1];
    Fail(report[0] == kStageDirectory  ? "cannot change to " + directory
         : report[0] == kStageExec     ? "cannot run " + program
         : report[0] == kStageTerminal ? std::string("cannot give a terminal to ") + program
                                       : std::string("cannot hand descriptors to ") + program);
  }

  exit_watch_.Reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  if (!exit_watch_.IsOpen()) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    Fail("pidfd_open");
  }
  MakePipe(stop_read_, stop_write_);
  collector_ = std::thread([this] { Collect(); });
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    Reap(0);
  }
  StopCollecting();
}

void ChildProcess::Signal(int number) {
  if (pid_ > 0 && !status_ && ::kill(pid_, number) != 0) Fail("kill");
}

void ChildProcess::Collect() {
  struct Source {
    int fd;
    std::string* into;
  };
  std::vector<Source> sources;
  if (output_pipe_.IsOpen()) sources.push_back({output_pipe_.fd(), &output_});
  if (error_pipe_.IsOpen()) sources.push_back({error_pipe_.fd(), &error_});
  while (!sources.empty()) {
    std::vector<pollfd> fds;
    for (const Source& source : sources) fds.push_back({source.fd, POLLIN, 0});
    fds.push_back({stop_read_.fd(), POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds.back().revents != 0) break;
    for (std::size_t i = sources.size(); i-- > 0;) {
      if (fds[i].revents == 0) continue;
      std::array<char, 4096> buffer;
      const ssize_t got = ::read(sources[i].fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      std::lock_guard lock(mutex_);
      sources[i].into->append(buffer.data(), static_cast<std::size_t>(got));
    }
  }
  std::lock_guard lock(mutex_);
  collecting_done_ = true;
  collected_.notify_all();
}

void ChildProcess::StopCollecting() {
  if (!collector_.joinable()) return;
  const char byte = 0;
  [[maybe_unused]] const ssize_t ignored = ::write(stop_write_.fd(), &byte, 1);
  collector_.join();
}

bool ChildProcess::Reap(int options) {
  int raw = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &raw, options);
  } while (got < 0 && errno == EINTR);
  if (got != pid_) return false;
  ExitStatus status;
  status.exited = WIFEXITED(raw);
  status.code = status.exited ? WEXITSTATUS(raw) : 0;
  status.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  status_ = status;
  return true;
}

std::optional<ExitStatus> ChildProcess::Wait(std::chrono::milliseconds limit) {
  if (!status_) {
    pollfd entry{exit_watch_.fd(), POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&entry, 1, static_cast<int>(limit.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0 || !Reap(WNOHANG)) return std::nullopt;
  }
  // The pipes end with the child, unless it left them to a process of its
  // own; then what came so far has to do.
  {
    std::unique_lock lock(mutex_);
    collected_.wait_for(lock, std::chrono::seconds(2), [this] { return collecting_done_; });
  }
  StopCollecting();
  return status_;
}

ExitStatus ChildProcess::Finish(std::chrono::milliseconds limit) {
  if (std::optional<ExitStatus> status = Wait(limit)) return *status;
  ::kill(pid_, SIGKILL);
  Reap(0);
  StopCollecting();
  return *status_;
}

std::string ChildProcess::StandardOutput() const {
  std::lock_guard lock(mutex_);
  return output_;
}

std::string ChildProcess::StandardError() const {
  std::lock_guard lock(mutex_);
  return error_;
}

}  // namespace testing_support
