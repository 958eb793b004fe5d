// The real program as a child process, started the way a BBS starts a door:
// in a node directory, with an environment of its own, standard descriptors
// of the test's choosing and extra descriptors handed over at fixed numbers
// (for "fd:N" lines). What it writes to standard output and standard error is
// collected unless the test takes those descriptors itself. A child still
// running when its owner goes is killed, so a failed test leaves none behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"

namespace testing_support {

// The program under test and the directory of the build's tools.
std::filesystem::path CaskroBinary();
std::filesystem::path ToolPath(std::string_view tool);

struct ChildSetup {
  std::filesystem::path program = CaskroBinary();
  std::vector<std::string> arguments;
  std::filesystem::path directory;  // empty: the test's own
  // Changes over the test's environment: a value sets, nullopt removes.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  // Closed descriptors mean: standard input from /dev/null, standard output
  // and standard error collected. The child gets its own copies; the test's
  // are closed once it has started.
  platform::UniqueFd standard_input;
  platform::UniqueFd standard_output;
  platform::UniqueFd standard_error;
  // Descriptors the child inherits, at these numbers.
  std::vector<std::pair<int, platform::UniqueFd>> descriptors;
  // Standard descriptors (0, 1, 2) the child starts with closed.
  std::vector<int> closed;
  // A descriptor number of the child's (after the moves) whose terminal
  // becomes the controlling terminal of a session of the child's own, with
  // the child in the foreground; or, in_background, with the program in a
  // process group of its own in the background, as a shell's job started
  // with & (then the process the test holds is the one that waits for it,
  // and gives its exit status back).
  int controlling_terminal = -1;
  bool in_background = false;
};

// The door started in directory with these arguments. Neither port may fall
// back to a real serial device of the machine.
ChildSetup DoorIn(const std::filesystem::path& directory, std::vector<std::string> arguments = {});
// The same as a local call that has every key at once on standard input,
// from a file "keys" written in directory.
ChildSetup LocalDoorIn(const std::filesystem::path& directory, std::string_view keys,
                       std::vector<std::string> arguments = {});
// Hands the door the far end of a fresh socket pair as descriptor number,
// named to it as COM1 ("fd:N", COM2 unset), as a board hands a caller's
// socket over; returns the caller's end.
platform::UniqueFd HandOverSocketLine(ChildSetup& setup, int descriptor);

struct ExitStatus {
  bool exited = false;  // else killed by signal
  int code = 0;
  int signal = 0;

  bool ExitedWith(int expected) const { return exited && code == expected; }
  std::string Describe() const;
};

class ChildProcess {
 public:
  // Throws when the program cannot be started.
  explicit ChildProcess(ChildSetup setup);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool Running() const { return !status_.has_value(); }
  void Signal(int number);

  // The status once it has ended within limit, else nullopt (still running).
  // After an end, all of standard output and standard error are in.
  std::optional<ExitStatus> Wait(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Waits like Wait; one still running after limit is killed, and the test
  // learns it from a status that is not an exit.
  ExitStatus Finish(std::chrono::milliseconds limit = std::chrono::seconds(10));

  // What has been collected so far.
  std::string StandardOutput() const;
  std::string StandardError() const;

 private:
  void Collect();
  void StopCollecting();
  bool Reap(int options);

  pid_t pid_ = -1;
  platform::UniqueFd exit_watch_;  // a pidfd: readable once the child ends
  std::optional<ExitStatus> status_;

  platform::UniqueFd output_pipe_;
  platform::UniqueFd error_pipe_;
  platform::UniqueFd stop_read_;
  platform::UniqueFd stop_write_;
  mutable std::mutex mutex_;
  std::condition_variable collected_;
  bool collecting_done_ = false;
  std::string output_;
  std::string error_;
  std::thread collector_;
};

}  // namespace testing_support
