// The caller's end of a line for the benchmarks: a pty whose master the
// benchmark holds or a TCP connection over loopback whose near end it holds,
// processes started on the far side, and the one receiver that drains the
// near side for the door and for every baseline alike, so both sides of a
// ratio are read by the same code.
#pragma once

#include <sched.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d);

// A fresh pty; the master is non-blocking and stays ours.
class Pty {
 public:
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int master() const { return master_; }
  const std::string& slave_path() const { return slave_path_; }
  // A slave descriptor in raw mode, as the door puts its line: for a
  // baseline process that writes to the pty without setting it up itself.
  int OpenRawSlave() const;
  // Closing the master is the caller hanging up.
  void HangUp();
  void Send(std::string_view bytes) const;

 private:
  int master_ = -1;
  std::string slave_path_;
};

// A TCP connection over loopback, as a board hands a caller's socket over:
// the near end ours (non-blocking), the far end for the door or a baseline.
// With buffer_bytes, a socket pair instead whose ends hold that much each,
// which paces its sender as a network link does, and leaves the kernel's
// own work on the bytes, which TCP over loopback makes large, as small as
// it gets, so what the sender itself does shows.
class SocketLine {
 public:
  explicit SocketLine(int buffer_bytes = 0);
  ~SocketLine();
  SocketLine(const SocketLine&) = delete;
  SocketLine& operator=(const SocketLine&) = delete;

  int near() const { return near_; }
  int far() const { return far_; }
  // Once a child has its copy: the far end must close with the child.
  void CloseFar();
  // Closing the near end is the caller hanging up.
  void HangUp();
  void Send(std::string_view bytes) const;

 private:
  int near_ = -1;
  int far_ = -1;
};

// Writes all of bytes to a non-blocking descriptor, waiting for room.
void SendAll(int fd, std::string_view bytes);

struct SpawnOptions {
  std::vector<std::string> argv;
  std::string directory;                                   // empty: ours
  std::vector<std::pair<std::string, std::string>> env;    // added to ours
  int stdin_fd = -1;                                       // -1: /dev/null
  int stdout_fd = -1;                                      // -1: /dev/null
  std::vector<std::pair<int, int>> descriptors;            // the child's number, ours
  const cpu_set_t* cpus = nullptr;                         // null: ours
};

// The receiver on a CPU of its own and the programs it reads on the others,
// for as long as this lives; with a single CPU allowed, nothing is pinned.
class PinnedReader {
 public:
  PinnedReader();
  ~PinnedReader();
  PinnedReader(const PinnedReader&) = delete;
  PinnedReader& operator=(const PinnedReader&) = delete;

  // For SpawnOptions::cpus; null when nothing is pinned.
  const cpu_set_t* others() const { return pinned_ ? &others_ : nullptr; }
  int reader_cpu() const { return reader_cpu_; }

 private:
  cpu_set_t saved_{};
  cpu_set_t others_{};
  int reader_cpu_ = -1;
  bool pinned_ = false;
};

// A started process; waited for (killed first if need be) when it goes.
class Child {
 public:
  explicit Child(const SpawnOptions& options);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status, or 128 + signal.
  int Wait();
  // The CPU time the child used, user and system, once waited for.
  double CpuMilliseconds() const { return cpu_ms_; }
  // The CPU time it has used so far, while it runs (or before it is
  // reaped), as ProcessUsage::cpu_ns counts it: a stretch of the child's
  // life can be timed without its start and end.
  double CpuMillisecondsSoFar() const;
  // Not ended yet; never waits.
  bool Running();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  double cpu_ms_ = 0;
};

// What a process has used so far, from /proc.
struct ProcessUsage {
  std::uint64_t cpu_ns = 0;         // schedstat: time on a CPU
  std::uint64_t cpu_ticks = 0;      // stat: utime + stime
  std::uint64_t wakeups = 0;        // status: voluntary context switches
};
ProcessUsage ReadProcessUsage(pid_t pid);

// Drains a pty master. The time of the first byte and of every read is kept
// so a figure can be taken from first byte to a chosen end.
class Receiver {
 public:
  explicit Receiver(int fd);

  // Each waits at most limit and throws when it passes, naming what was
  // awaited and the last bytes received.
  void UntilText(std::string_view needle, std::chrono::milliseconds limit = std::chrono::seconds(30));
  void UntilCount(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Until the other side has closed (EIO or end of file on the master).
  void UntilEnd(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Drains whatever comes for this long.
  void For(std::chrono::milliseconds span);

  // Makes room for this many bytes before the figure starts, so growing
  // what was received costs nothing while it is timed.
  void Expect(std::size_t bytes);
  // Forgets what was received, from here on a new figure.
  void Reset();
  // Forgets the first count bytes received (a preamble before the figure);
  // the time of the first byte is then that of the read that brought the
  // next one.
  void Consume(std::size_t count);

  const std::string& received() const { return received_; }
  bool ended() const { return ended_; }
  Clock::time_point first_byte() const { return first_byte_; }
  // When the last awaited condition was met (the read that met it).
  Clock::time_point done() const { return done_; }
  std::size_t reads() const { return reads_; }

 private:
  // One poll of at most timeout, then reads until nothing waits.
  void Pump(int timeout_ms);
  template <typename Met>
  void Await(Met met, std::chrono::milliseconds limit, const std::string& what);

  int fd_;
  std::vector<char> buffer_;
  std::string received_;
  std::size_t searched_ = 0;
  bool ended_ = false;
  std::size_t reads_ = 0;
  Clock::time_point first_byte_{};
  Clock::time_point last_read_{};
  Clock::time_point done_{};
};

}  // namespace bench
