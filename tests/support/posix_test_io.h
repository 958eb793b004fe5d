// Real descriptors for the tests of the POSIX platform layer: ptys, pipes
// and socket pairs with the test holding the far end, a lock another
// program holds, a scoped environment variable, the system-call table put
// back, waits for a condition, and the process's CPU time.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system_calls.h"
#include "platform/unique_fd.h"

namespace testing_support {

// A pty: the test is the master, the side under test gets the slave.
struct PtyPair {
  PtyPair();  // throws when no pty can be had
  platform::UniqueFd master;
  platform::UniqueFd slave;
  std::string slave_path;
};

struct PipePair {
  PipePair();
  platform::UniqueFd read_end;
  platform::UniqueFd write_end;
};

// Writes to the pipe until it would wait, as a reader that stopped
// reading leaves it, through a non-blocking moment of its own: the write
// end is left blocking, as a board's logger leaves it.
void FillPipe(const PipePair& pipe);

struct SocketPair {
  SocketPair();  // AF_UNIX stream sockets
  platform::UniqueFd near;
  platform::UniqueFd far;
};

// A TCP connection over loopback, as a board hands a caller over.
struct TcpConnection {
  TcpConnection();
  platform::UniqueFd near;
  platform::UniqueFd far;
};

// A process in a session of its own whose controlling terminal is the
// terminal given, for as long as the object lives: a terminal that is some
// other session's, as the sysop's is to a door the board runs apart.
class SessionHolder {
 public:
  explicit SessionHolder(int terminal_fd);  // throws when it cannot be had
  ~SessionHolder();
  SessionHolder(const SessionHolder&) = delete;
  SessionHolder& operator=(const SessionHolder&) = delete;

 private:
  pid_t pid_ = -1;
  platform::UniqueFd hold_;  // the holder lives until this closes
};

// Writes all of bytes to a blocking descriptor; throws on failure.
void WriteBytes(int fd, std::string_view bytes);
// Collects what arrives on fd until expected bytes are in, the other end
// closes, or the limit passes.
std::string ReadBytes(int fd, std::size_t expected, std::chrono::milliseconds limit = std::chrono::seconds(5));
// Whether fd becomes readable within the time.
bool Readable(int fd, std::chrono::milliseconds within);

// Sets (or with nullopt unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// An fcntl lock over the whole of a file, as a board's tool takes it; held
// from construction until Release or the end of its scope. An
// open-file-description lock, so the test's own reads of the file leave it.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path, bool exclusive = true);
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool held() const { return fd_.IsOpen(); }
  void Release() { fd_.Reset(); }

 private:
  platform::UniqueFd fd_;
};

// A terminal's settings, a failure if they cannot be read; and whether two
// settings are the same in every flag and in VMIN and VTIME.
termios TerminalAttributes(int fd);
void ExpectSameTerminal(const termios& a, const termios& b);

// The system-call table as the host has it again when the scope ends, so a
// test may change its entries.
class ScopedSystemCalls {
 public:
  ScopedSystemCalls() = default;
  ~ScopedSystemCalls() { platform::Sys() = platform::HostSystemCalls(); }
  ScopedSystemCalls(const ScopedSystemCalls&) = delete;
  ScopedSystemCalls& operator=(const ScopedSystemCalls&) = delete;
  platform::SystemCalls* operator->() { return &platform::Sys(); }
};

// Whether condition holds within limit, asked every few milliseconds: for
// what a test cannot be told by an event of its own.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20));

// User plus system CPU time of the whole process.
std::chrono::microseconds ProcessCpuTime();

// Milliseconds on the monotonic clock since an arbitrary start.
double NowMilliseconds();

// The kernel's account of the calling thread: milliseconds on a CPU, and
// runnable but waiting for one. On a loaded machine the second grows
// however quick the code is, so the time a wait was really blocked is the
// wall time less both.
struct ThreadTimes {
  double running_ms = 0;
  double runnable_ms = 0;
};
ThreadTimes ThisThreadTimes();

// Milliseconds of wall time since start_ms (NowMilliseconds) that this
// thread spent neither running nor waiting to run, since start.
double BlockedMillisecondsSince(double start_ms, const ThreadTimes& start);

// The bytes of a string literal that may hold NULs, as a string.
std::string Bytes(std::initializer_list<int> bytes);

}  // namespace testing_support
