// door_bench: the door's performance figures, each beside a baseline taken in
// the same run on the same machine, through the same kind of line and read by
// the same receiver, as medians of alternating pairs. The door runs as a
// board runs it: the real program in a node directory, the caller's line a
// pty whose master this program holds, or a TCP connection over loopback
// handed over as a descriptor ("fd:N", "telnet:N"); for the rows of a line
// that paces its reader, a socket pair with 32 KiB buffers, where
// paced_floor also plays the door's part, as the floor of those figures.
//
//   door_bench [--reps N] [--keys N] [--idle-seconds N] [--idle-doors N] [--tsv FILE] [--door PATH] [FIGURE...]
//     FIGURE: screen text paced writes startup idle echo charset (default: all)
//     --tsv FILE: the rows, tab-separated, for scripts/bench.sh; else a table
//     --door PATH: another build of the program, to compare it with this one
// BENCH_WRAP_DOOR="perf record -g -o FILE" (say) runs the door under a tool.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_node.h"
#include "door/file_display.h"
#include "platform/cp437.h"
#include "pty_session.h"

namespace bench {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::size_t kSmallScreen = 256 * 1024;
constexpr std::size_t kLargeScreen = 4 * 1024 * 1024;
constexpr int kLineDescriptor = 3;  // where a socket line is handed over
// A socket line that paces its sender as a network link does: this much in
// each end's buffers, so the door's own work shows beside the transfer.
constexpr int kPacedBufferBytes = 32 * 1024;

struct Settings {
  std::string caskro = BENCH_CASKRO;
  std::string userlst = BENCH_USERLST;
  std::string pty_echo = BENCH_PTY_ECHO;
  std::string paced_floor = BENCH_PACED_FLOOR;
  int reps = 41;
  int keys = 1000;
  int idle_seconds = 60;
  int idle_doors = 1000;
};

struct Row {
  std::string figure;
  std::string baseline;
  std::string door;
  std::string ratio;
  std::string bound;
  bool pass = true;
  bool info = false;  // shown for what it tells, with no bound
};

std::string Format(const char* format, double a, double b = 0, double c = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

void Note(const std::string& text) { std::cerr << "  " << text << std::endl; }

void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

std::size_t Count(const std::string& haystack, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// ---- The caller's line --------------------------------------------------------

enum class LineKind { kPty, kSocket, kTelnet };

const char* LineName(LineKind kind) {
  switch (kind) {
    case LineKind::kPty:
      return "pty";
    case LineKind::kSocket:
      return "socket (fd:N)";
    case LineKind::kTelnet:
      return "telnet:N";
  }
  return "?";
}

// The telnet door's offer at the start: WILL ECHO, WILL SUPPRESS-GO-AHEAD.
constexpr std::string_view kTelnetOffer = "\xff\xfb\x01\xff\xfb\x03";

// Where the door and the baselines run: null for anywhere, else the CPUs
// a PacedLines leaves them, away from the receiver's.
const cpu_set_t* child_cpus = nullptr;
// Socket lines made meanwhile hold this much in their buffers (0: the defaults).
int socket_buffer_bytes = 0;

// For the rows of a line that paces its reader: socket lines that are socket
// pairs with small buffers, the receiver on a CPU of its own and the
// programs on the others.
class PacedLines {
 public:
  PacedLines() {
    child_cpus = pin_.others();
    socket_buffer_bytes = kPacedBufferBytes;
  }
  ~PacedLines() {
    child_cpus = nullptr;
    socket_buffer_bytes = 0;
  }
  PacedLines(const PacedLines&) = delete;
  PacedLines& operator=(const PacedLines&) = delete;

 private:
  PinnedReader pin_;
};

// The caller's end of one call or one baseline run.
class CallerLine {
 public:
  explicit CallerLine(LineKind kind) : kind_(kind) {
    if (kind == LineKind::kPty) {
      pty_.emplace();
    } else {
      socket_.emplace(socket_buffer_bytes);
    }
  }

  LineKind kind() const { return kind_; }
  int fd() const { return pty_ ? pty_->master() : socket_->near(); }
  void Send(std::string_view bytes) const { SendAll(fd(), bytes); }
  void HangUp() {
    if (pty_) {
      pty_->HangUp();
    } else {
      socket_->HangUp();
    }
  }

  // The line as the board names it to the door.
  void GiveToDoor(SpawnOptions& spawn) const {
    if (pty_) {
      spawn.env.push_back({"DOOR_COM1", pty_->slave_path()});
      return;
    }
    const char* kind = kind_ == LineKind::kTelnet ? "telnet:" : "fd:";
    spawn.env.push_back({"DOOR_COM1", kind + std::to_string(kLineDescriptor)});
    spawn.descriptors.push_back({kLineDescriptor, socket_->far()});
  }
  // The line as a baseline's standard output; Started() once it has its copy.
  int ForBaseline() {
    baseline_fd_ = pty_ ? pty_->OpenRawSlave() : socket_->far();
    return baseline_fd_;
  }
  // Our copy of the far side goes, so the line ends when the child's does.
  void Started() {
    if (pty_ && baseline_fd_ >= 0) ::close(baseline_fd_);
    baseline_fd_ = -1;
    if (socket_) socket_->CloseFar();
  }
  // The socket's inode, as strace names the descriptor; 0 for a pty.
  unsigned long SocketInode() const {
    struct stat info {};
    return socket_ && ::fstat(socket_->far(), &info) == 0 ? info.st_ino : 0;
  }

 private:
  LineKind kind_;
  std::optional<Pty> pty_;
  std::optional<SocketLine> socket_;
  int baseline_fd_ = -1;
};

// Reads the telnet door's offer, so what follows is the figure.
void SkipTelnetOffer(const CallerLine& line, Receiver& rx) {
  if (line.kind() != LineKind::kTelnet) return;
  rx.UntilCount(kTelnetOffer.size());
  Check(rx.received().starts_with(kTelnetOffer), "the telnet door did not start with its offer");
  rx.Consume(kTelnetOffer.size());
}

// The door's standard output: its report and the copy of the caller's screen
// it keeps for the sysop. A file, so the door never waits for a reader there.
int OpenLocalScreen(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(fd >= 0, "cannot open " + path);
  return fd;
}

// The door on the line, in the node directory, its standard output on the
// local screen file (or the given path), or standard input and output on
// the given console.
std::unique_ptr<Child> StartDoor(const Settings& settings, const Node& node, CallerLine& line,
                                 std::vector<std::string> prefix = {}, int console = -1,
                                 const std::string& screen = {}, const std::vector<std::string>& options = {}) {
  SpawnOptions spawn;
  spawn.argv = std::move(prefix);
  if (const char* wrap = ::getenv("BENCH_WRAP_DOOR"); wrap != nullptr && spawn.argv.empty()) {
    std::istringstream words(wrap);
    for (std::string word; words >> word;) spawn.argv.push_back(word);
  }
  spawn.argv.push_back(settings.caskro);
  spawn.argv.insert(spawn.argv.end(), options.begin(), options.end());
  spawn.directory = node.dir();
  line.GiveToDoor(spawn);
  const int out = console >= 0 ? console : OpenLocalScreen(screen.empty() ? node.Path("door.out") : screen);
  spawn.stdin_fd = console;
  spawn.stdout_fd = out;
  spawn.cpus = child_cpus;
  auto child = std::make_unique<Child>(spawn);
  if (console < 0) ::close(out);
  line.Started();
  return child;
}

// A baseline program with its standard output on the line (a pty's slave
// in raw mode, or the socket), and its standard input there too unless a
// descriptor is given for it.
std::unique_ptr<Child> StartBaseline(CallerLine& line, std::vector<std::string> argv, std::string dir = {},
                                     std::vector<std::string> prefix = {}, int input = -1) {
  SpawnOptions spawn;
  spawn.argv = std::move(prefix);
  spawn.argv.insert(spawn.argv.end(), argv.begin(), argv.end());
  spawn.directory = std::move(dir);
  const int out = line.ForBaseline();
  spawn.stdin_fd = input >= 0 ? input : out;
  spawn.stdout_fd = out;
  spawn.cpus = child_cpus;
  auto child = std::make_unique<Child>(spawn);
  line.Started();
  return child;
}

// From the call's start to the menu's prompt.
void ToMenu(const CallerLine& line, Receiver& rx) {
  rx.UntilText("Press Any Key");
  line.Send(" ");
  rx.UntilText("Enter Choice : ");
  rx.For(milliseconds(20));  // the prompt's colour follows it
}

// Ends a call by hanging up: the door must notice and end with code 1.
void HangUp(CallerLine& line, Child& door) {
  line.HangUp();
  const int status = door.Wait();
  Check(status == 1, "the door ended with status " + std::to_string(status) + " after the hang-up, not 1");
}

struct Timed {
  std::vector<double> baseline;
  std::vector<double> door;
};

// Runs both once to warm up, then reps times, in turns.
Timed Alternate(int reps, const std::function<double()>& baseline, const std::function<double()>& door) {
  Timed timed;
  baseline();
  door();
  for (int i = 0; i < reps; ++i) {
    timed.baseline.push_back(baseline());
    timed.door.push_back(door());
  }
  return timed;
}

Row RatioRow(const std::string& figure, const std::string& baseline_name, const Timed& timed, double bound) {
  const double b = Median(timed.baseline);
  const double d = Median(timed.door);
  Note(figure + Format(": baseline min %.2f ms, door min %.2f ms, door max %.2f ms",
                       *std::min_element(timed.baseline.begin(), timed.baseline.end()),
                       *std::min_element(timed.door.begin(), timed.door.end()),
                       *std::max_element(timed.door.begin(), timed.door.end())));
  Row row;
  row.figure = figure;
  row.baseline = baseline_name + Format(": %.2f ms", b);
  row.door = Format("%.2f ms", d);
  row.ratio = Format("%.2fx", d / b);
  row.bound = Format("<= %.2fx", bound);
  row.pass = d <= bound * b;
  return row;
}

// `cat NAME` onto a line of the kind, drained by the same receiver: first
// byte to last.
double CatOnto(LineKind kind, const Node& node, const std::string& name, const std::string& expected) {
  CallerLine line(kind);
  Receiver rx(line.fd());
  rx.Expect(expected.size());
  auto cat = StartBaseline(line, {"cat", name}, node.dir());
  rx.UntilEnd(seconds(60));
  Check(cat->Wait() == 0, "cat failed");
  Check(rx.received() == expected, "cat's bytes differ from the file (" + std::to_string(rx.received().size()) + ")");
  return Milliseconds(rx.done() - rx.first_byte());
}

std::string Size(std::size_t bytes) {
  return bytes >= 1024 * 1024 ? std::to_string(bytes / (1024 * 1024)) + " MiB" : std::to_string(bytes / 1024) + " KiB";
}

// ---- Screens ---------------------------------------------------------------------

// The opening screen (OPENING.DAT) of the given size, from its first byte to
// its last at the caller, against cat of the same file on the same kind of
// line. The door's local copy goes to /dev/null, as cat keeps none; with
// local_screen a file, to that file, whose writes then share the door's
// time with the line's.
Row ScreenOver(const Settings& settings, LineKind kind, std::size_t bytes, double bound, bool local_screen_file = false) {
  NodeSetup setup;
  setup.userlst = settings.userlst;
  setup.opening = MakeAnsiScreen(bytes);
  Node node(setup);
  node.Write("SCREEN.ANS", setup.opening);
  const std::string sent = AnsiAsSent(setup.opening);
  auto door = [&] {
    CallerLine line(kind);
    Receiver rx(line.fd());
    rx.Expect(kTelnetOffer.size() + sent.size());
    auto call = StartDoor(settings, node, line, {}, -1, local_screen_file ? node.Path("door.out") : "/dev/null");
    SkipTelnetOffer(line, rx);
    rx.UntilCount(sent.size(), seconds(60));
    Check(rx.received().compare(0, sent.size(), sent) == 0, "the door's screen differs from OPENING.DAT");
    const double ms = Milliseconds(rx.done() - rx.first_byte());
    HangUp(line, *call);
    return ms;
  };
  const Timed timed = Alternate(settings.reps, [&] { return CatOnto(kind, node, "SCREEN.ANS", setup.opening); }, door);
  Row row = RatioRow(Size(bytes) + " ANSI screen, " + LineName(kind) + (local_screen_file ? ", local copy to a file" : ""),
                     "cat", timed, bound);
  if (local_screen_file) {
    row.info = true;
    row.bound = "-";
  }
  return row;
}

struct RunCost {
  double ms = 0;         // first byte to last at the caller
  double cpu_ms = 0;     // the whole process, user and system
  double window_ms = 0;  // the process's CPU from the first byte to the last
};

struct PacedCosts {
  std::vector<double> baseline_ms, door_ms;
  std::vector<double> baseline_cpu, door_cpu;              // the screen's size
  std::vector<double> baseline_empty_cpu, door_empty_cpu;  // a 0-byte screen
  std::vector<double> baseline_window, door_window;        // the screen's size
};

// The child's CPU while the caller receives count bytes, the first of which
// may have come already: from the read that brings the first to the one
// that brings the last. Neither start-up nor exit is in it, whose cost
// varies from run to run by as much as the screen's.
double CpuWhileReceiving(Receiver& rx, const Child& child, std::size_t count) {
  rx.UntilCount(std::min<std::size_t>(count, 1), seconds(60));
  const double start = child.CpuMillisecondsSoFar();
  rx.UntilCount(count, seconds(60));
  return child.CpuMillisecondsSoFar() - start;
}

// The same CPU as a ratio, shown beside the bounded row for what it tells.
Row CpuWindowRow(const std::string& figure, const std::string& baseline_name, const PacedCosts& costs,
                 std::size_t bytes) {
  const double b = Median(costs.baseline_window);
  const double d = Median(costs.door_window);
  const double per_byte = 1e6 / static_cast<double>(bytes);
  Row row;
  row.figure = figure;
  row.baseline = baseline_name + Format(": %.2f ms (%.2f ns/B)", b, b * per_byte);
  row.door = Format("%.2f ms (%.2f ns/B)", d, d * per_byte);
  row.ratio = Format("%.2fx", d / b);
  row.bound = "-";
  row.info = true;
  return row;
}

// CPU of the screen alone: the call's less that of a call with an empty
// screen, for the door and the baseline alike, per byte of the file.
Row CpuRow(const std::string& figure, const std::string& baseline_name, const PacedCosts& costs, std::size_t bytes,
           double bound) {
  const double b = Median(costs.baseline_cpu) - Median(costs.baseline_empty_cpu);
  const double d = Median(costs.door_cpu) - Median(costs.door_empty_cpu);
  const double per_byte = 1e6 / static_cast<double>(bytes);
  Note(figure + Format(": baseline %.2f ms less %.2f ms,", Median(costs.baseline_cpu), Median(costs.baseline_empty_cpu)) +
       Format(" door %.2f ms less %.2f ms", Median(costs.door_cpu), Median(costs.door_empty_cpu)));
  Row row;
  row.figure = figure;
  row.baseline = baseline_name + Format(": %.2f ms (%.2f ns/B)", b, b * per_byte);
  row.door = Format("%.2f ms (%.2f ns/B)", d, d * per_byte);
  row.ratio = Format("%.2fx", d / b);
  row.bound = Format("<= %.2fx", bound);
  row.pass = b > 0 && d <= bound * b;
  return row;
}

// A row of the floor: bench/paced_floor doing the door's part of a figure
// the door's way (memchr for the line ends, sends that never wait, poll
// for room, a local copy) with nothing else, beside the same baseline. It
// tells what of a ratio is the door's and what is the machine's.
Row FloorRow(Row row) {
  row.figure = "floor (paced_floor): " + row.figure;
  row.bound = "-";
  row.info = true;
  return row;
}

// The settings that start the floor where they would start the door.
Settings WithFloor(Settings settings) {
  settings.caskro = settings.paced_floor;
  return settings;
}

// The 4 MiB screen over a line that paces its reader: first byte to last
// against the baseline's, and the CPU the screen costs against the
// baseline's for the same bytes. The baseline is cat, or with the local copy
// in a file, tee writing its second copy to a file too. Runs of the screen
// and of an empty one, door and baseline, in turns.
std::vector<Row> PacedScreen(const Settings& settings, LineKind kind, bool local_copy_file, double time_bound,
                             double cpu_bound) {
  PacedLines paced;
  NodeSetup setup;
  setup.userlst = settings.userlst;
  setup.opening = MakeAnsiScreen(kLargeScreen);
  Node node(setup);
  node.Write("SCREEN.ANS", setup.opening);
  NodeSetup empty_setup = setup;
  empty_setup.opening.clear();
  Node empty_node(empty_setup);
  empty_node.Write("SCREEN.ANS", "");
  const std::string sent = AnsiAsSent(setup.opening);

  // The door, or the floor playing its part.
  const bool with_floor = kind == LineKind::kSocket && !local_copy_file;
  const Settings floor_settings = WithFloor(settings);
  auto run = [&](const Settings& program, const std::vector<std::string>& options, const Node& at,
                 const std::string& expected) {
    CallerLine line(kind);
    Receiver rx(line.fd());
    rx.Expect(kTelnetOffer.size() + expected.size() + 4096);
    auto call = StartDoor(program, at, line, {}, -1, local_copy_file ? at.Path("door.out") : "/dev/null", options);
    SkipTelnetOffer(line, rx);
    const double window = expected.empty() ? 0 : CpuWhileReceiving(rx, *call, expected.size());
    const double ms = expected.empty() ? 0 : Milliseconds(rx.done() - rx.first_byte());
    rx.UntilText("Press Any Key");
    Check(rx.received().compare(0, expected.size(), expected) == 0, "the screen received differs from OPENING.DAT as sent");
    HangUp(line, *call);
    return RunCost{ms, call->CpuMilliseconds(), window};
  };
  auto door = [&](const Node& at, const std::string& expected) { return run(settings, {}, at, expected); };
  auto baseline = [&](const Node& at, const std::string& expected) {
    CallerLine line(kind);
    Receiver rx(line.fd());
    rx.Expect(expected.size());
    std::unique_ptr<Child> child;
    if (local_copy_file) {
      const int input = ::open(at.Path("SCREEN.ANS").c_str(), O_RDONLY | O_CLOEXEC);
      Check(input >= 0, "cannot open " + at.Path("SCREEN.ANS"));
      child = StartBaseline(line, {"tee", "tee.out"}, at.dir(), {}, input);
      ::close(input);
    } else {
      child = StartBaseline(line, {"cat", "SCREEN.ANS"}, at.dir());
    }
    const double window = expected.empty() ? 0 : CpuWhileReceiving(rx, *child, expected.size());
    const double ms = expected.empty() ? 0 : Milliseconds(rx.done() - rx.first_byte());
    rx.UntilEnd(seconds(60));
    Check(child->Wait() == 0, "the baseline failed");
    Check(rx.received() == expected, "the baseline's bytes differ from the file");
    return RunCost{ms, child->CpuMilliseconds(), window};
  };

  PacedCosts costs;
  Timed floor_times;
  std::vector<double> floor_window;
  baseline(node, setup.opening);
  door(node, sent);
  for (int i = 0; i < settings.reps; ++i) {
    const RunCost b = baseline(node, setup.opening);
    const RunCost d = door(node, sent);
    if (with_floor) {
      const RunCost f = run(floor_settings, {"screen"}, node, sent);
      floor_times.baseline.push_back(b.ms);
      floor_times.door.push_back(f.ms);
      floor_window.push_back(f.window_ms);
    }
    costs.baseline_ms.push_back(b.ms);
    costs.baseline_cpu.push_back(b.cpu_ms);
    costs.door_ms.push_back(d.ms);
    costs.door_cpu.push_back(d.cpu_ms);
    costs.baseline_window.push_back(b.window_ms);
    costs.door_window.push_back(d.window_ms);
    costs.baseline_empty_cpu.push_back(baseline(empty_node, "").cpu_ms);
    costs.door_empty_cpu.push_back(door(empty_node, "").cpu_ms);
  }
  const std::string baseline_name = local_copy_file ? "tee" : "cat";
  const std::string line_name = std::string(LineName(kind)) + ", 32 KiB socket pair" +
                                (local_copy_file ? ", local copy to a file" : "");
  const std::string window_figure = "CPU while a " + Size(kLargeScreen) + " ANSI screen goes out, first byte to last, ";
  std::vector<Row> rows = {
      RatioRow(Size(kLargeScreen) + " ANSI screen, " + line_name + ", reader pinned", baseline_name,
               Timed{costs.baseline_ms, costs.door_ms}, time_bound),
      CpuRow("CPU of a " + Size(kLargeScreen) + " ANSI screen, " + line_name, baseline_name, costs, kLargeScreen,
             cpu_bound),
      CpuWindowRow(window_figure + line_name, baseline_name, costs, kLargeScreen)};
  if (with_floor) {
    rows.push_back(FloorRow(RatioRow(Size(kLargeScreen) + " ANSI screen, " + line_name + ", reader pinned",
                                     baseline_name, floor_times, time_bound)));
    PacedCosts floor_costs;
    floor_costs.baseline_window = costs.baseline_window;
    floor_costs.door_window = floor_window;
    rows.push_back(FloorRow(CpuWindowRow(window_figure + line_name, baseline_name, floor_costs, kLargeScreen)));
  }
  return rows;
}

std::vector<Row> Screens(const Settings& settings) {
  return {ScreenOver(settings, LineKind::kSocket, kSmallScreen, 1.3),
          ScreenOver(settings, LineKind::kSocket, kLargeScreen, 1.3),
          ScreenOver(settings, LineKind::kTelnet, kSmallScreen, 1.4),
          ScreenOver(settings, LineKind::kTelnet, kLargeScreen, 1.4),
          ScreenOver(settings, LineKind::kPty, kSmallScreen, 1.1),
          ScreenOver(settings, LineKind::kSocket, kLargeScreen, 0, true)};
}

// UserDocs.TXT through the instructions screen: from the menu, I and then a
// Y for every More prompt at once, typed ahead, so the door never waits;
// from the first byte after the I to the closing prompt. Over the paced
// socket pair, the floor plays the same call with the door's own bytes.
std::vector<Row> UserDocsOver(const Settings& settings, LineKind kind, double bound, bool paced = false) {
  std::optional<PacedLines> pacing;
  if (paced) pacing.emplace();
  NodeSetup setup;
  setup.userlst = settings.userlst;
  setup.user_docs = MakeTextFile(kSmallScreen);
  Node node(setup);
  node.Write("TEXT.TXT", setup.user_docs);
  const std::size_t prompts = CountLines(setup.user_docs) / door::kLinesPerPage;
  constexpr std::string_view kClosingPrompt = "Press a Key to Continue";
  constexpr const char* kFloorText = "FLOOR.TXT";
  const bool with_floor = paced && kind == LineKind::kSocket;
  bool door_bytes_kept = false;
  auto call = [&](const Settings& program, const std::vector<std::string>& options) {
    CallerLine line(kind);
    Receiver rx(line.fd());
    auto door = StartDoor(program, node, line, {}, -1, "/dev/null", options);
    ToMenu(line, rx);
    rx.Reset();
    rx.Expect(2 * setup.user_docs.size());
    line.Send("I" + std::string(prompts, 'Y'));
    rx.UntilText(kClosingPrompt, seconds(120));
    Check(Count(rx.received(), "More? (Y,n) ") == prompts, "More was not asked once a page");
    const double ms = Milliseconds(rx.done() - rx.first_byte());
    if (with_floor && !door_bytes_kept) {
      node.Write(kFloorText, rx.received().substr(0, rx.received().find(kClosingPrompt) + kClosingPrompt.size()));
      door_bytes_kept = true;
    }
    HangUp(line, *door);
    return ms;
  };
  auto cat = [&] { return CatOnto(kind, node, "TEXT.TXT", setup.user_docs); };
  const Timed timed = Alternate(settings.reps, cat, [&] { return call(settings, {}); });
  Note("text: " + std::to_string(CountLines(setup.user_docs)) + " lines, " + std::to_string(prompts) +
       " More prompts answered by type-ahead");
  const std::string figure = Size(kSmallScreen) + " UserDocs.TXT, menu I, " + LineName(kind) +
                             (paced ? ", 32 KiB socket pair, reader pinned" : "");
  std::vector<Row> rows = {RatioRow(figure, "cat", timed, bound)};
  if (with_floor) {
    const Settings floor_settings = WithFloor(settings);
    const Timed floor_timed =
        Alternate(settings.reps, cat, [&] { return call(floor_settings, {"text", kFloorText}); });
    rows.push_back(FloorRow(RatioRow(figure, "cat", floor_timed, bound)));
  }
  return rows;
}

std::vector<Row> Texts(const Settings& settings) {
  std::vector<Row> rows = UserDocsOver(settings, LineKind::kSocket, 1.6);
  for (Row& row : UserDocsOver(settings, LineKind::kPty, 1.2)) rows.push_back(std::move(row));
  return rows;
}

// The screens and the instructions over a line that paces its reader.
std::vector<Row> Paced(const Settings& settings) {
  std::vector<Row> rows;
  for (Row& row : PacedScreen(settings, LineKind::kSocket, false, 1.2, 1.3)) rows.push_back(std::move(row));
  for (Row& row : PacedScreen(settings, LineKind::kTelnet, false, 1.3, 1.3)) rows.push_back(std::move(row));
  for (Row& row : PacedScreen(settings, LineKind::kSocket, true, 1.3, 1.3)) rows.push_back(std::move(row));
  for (Row& row : UserDocsOver(settings, LineKind::kSocket, 1.2, true)) rows.push_back(std::move(row));
  return rows;
}

// ---- Write calls to the line, under strace ------------------------------------

struct Writes {
  std::size_t calls = 0;
  std::size_t failed = 0;  // EAGAIN and the like
  std::size_t bytes = 0;
};

// Write calls in an strace -y log to the descriptor whose name holds tag:
// write(), or send() on a socket (sendto and sendmsg to strace).
Writes CountWrites(const std::string& log_path, const std::string& tag) {
  Writes writes;
  std::ifstream log(log_path);
  for (std::string line; std::getline(log, line);) {
    std::size_t call = std::string::npos;
    for (const char* name : {"write(", "sendto(", "sendmsg("}) call = std::min(call, line.find(name));
    if (call == std::string::npos) continue;
    const std::size_t name = line.find('<', call);
    const std::size_t end = line.find('>', name);
    if (name == std::string::npos || end == std::string::npos || line.substr(name, end - name).find(tag) == std::string::npos) {
      continue;
    }
    ++writes.calls;
    const std::size_t equals = line.rfind(" = ");
    const long put = equals == std::string::npos ? -1 : std::strtol(line.c_str() + equals + 3, nullptr, 10);
    if (put > 0) {
      writes.bytes += static_cast<std::size_t>(put);
    } else {
      ++writes.failed;
    }
  }
  return writes;
}

std::vector<std::string> Strace(const std::string& log) {
  return {"strace", "-f", "-y", "-qq", "-e", "trace=write,sendto,sendmsg", "-o", log};
}

double PerKiB(const Writes& writes) { return static_cast<double>(writes.calls) * 1024.0 / static_cast<double>(writes.bytes); }

// Every write to the caller's line while the 4 MiB screen goes out over a
// socket, per KiB sent, beside cat's.
std::vector<Row> WriteCounts(const Settings& settings) {
  NodeSetup setup;
  setup.userlst = settings.userlst;
  setup.opening = MakeAnsiScreen(kLargeScreen);
  Node node(setup);
  node.Write("SCREEN.ANS", setup.opening);
  const std::string sent = AnsiAsSent(setup.opening);
  const std::string log = node.Path("strace.log");

  Writes cat;
  {
    CallerLine line(LineKind::kSocket);
    const std::string inode = "[" + std::to_string(line.SocketInode()) + "]";
    auto child = StartBaseline(line, {"cat", "SCREEN.ANS"}, node.dir(), Strace(log));
    Receiver rx(line.fd());
    rx.UntilEnd(seconds(60));
    child->Wait();
    cat = CountWrites(log, inode);
  }
  Writes door;
  Writes screen;
  {
    CallerLine line(LineKind::kSocket);
    const std::string inode = "[" + std::to_string(line.SocketInode()) + "]";
    auto call = StartDoor(settings, node, line, Strace(log));
    Receiver rx(line.fd());
    rx.UntilCount(sent.size(), seconds(60));
    rx.For(milliseconds(100));
    HangUp(line, *call);
    door = CountWrites(log, inode);
    screen = CountWrites(log, "door.out");
  }
  Note(Format("writes: door %.0f write calls (%.0f refused) for %.0f bytes to the line", static_cast<double>(door.calls),
              static_cast<double>(door.failed), static_cast<double>(door.bytes)) +
       Format(", %.0f for %.0f bytes to the local screen", static_cast<double>(screen.calls),
              static_cast<double>(screen.bytes)) +
       Format("; cat %.0f for %.0f", static_cast<double>(cat.calls), static_cast<double>(cat.bytes)));
  Check(door.bytes >= sent.size() && cat.bytes == setup.opening.size(), "strace did not see the writes to the line");
  Row row;
  row.figure = "write calls to the line per KiB, " + Size(kLargeScreen) + " screen, socket";
  row.baseline = Format("cat: %.4f", PerKiB(cat));
  row.door = Format("%.4f (%.0f B each)", PerKiB(door), static_cast<double>(door.bytes) / static_cast<double>(door.calls));
  row.ratio = Format("%.2fx", PerKiB(door) / PerKiB(cat));
  row.bound = "<= 0.02 per KiB";
  row.pass = PerKiB(door) <= 0.02;
  return {row};
}

// ---- Start-up ----------------------------------------------------------------

// exec to the first byte of the opening screen, the caller last in the file,
// beside reading the whole file with cat.
Row StartupWith(const Settings& settings, int records, double bound) {
  NodeSetup setup;
  setup.userlst = settings.userlst;
  setup.filler_records = records - 1;
  Node node(setup);
  const auto size = std::filesystem::file_size(node.Path("USER.LST"));
  auto door = [&] {
    CallerLine line(LineKind::kSocket);
    Receiver rx(line.fd());  // its buffer made before the clock starts
    const Clock::time_point start = Clock::now();
    auto call = StartDoor(settings, node, line);
    rx.UntilCount(1, seconds(60));
    const double ms = Milliseconds(rx.first_byte() - start);
    Check(setup.opening.starts_with(rx.received().substr(0, 1)), "the first byte is not the opening screen's");
    HangUp(line, *call);
    return ms;
  };
  auto cat = [&] {
    SpawnOptions spawn;
    spawn.argv = {"cat", "USER.LST"};
    spawn.directory = node.dir();
    const Clock::time_point start = Clock::now();
    Child child(spawn);
    Check(child.Wait() == 0, "cat USER.LST failed");
    return Milliseconds(Clock::now() - start);
  };
  cat();  // into the page cache
  const Timed timed = Alternate(settings.reps, cat, door);
  std::string count = std::to_string(records);
  for (int at = static_cast<int>(count.size()) - 3; at > 0; at -= 3) count.insert(static_cast<std::size_t>(at), ",");
  Note("startup: USER.LST of " + std::to_string(records) + " records, " + std::to_string(size) +
       " bytes, the caller last");
  return RatioRow("start-up, " + count + " records, exec to first byte", "cat USER.LST >/dev/null", timed, bound);
}

std::vector<Row> Startup(const Settings& settings) {
  return {StartupWith(settings, 32767, 1.2), StartupWith(settings, 1'000'000, 1.15)};
}

// ---- Idle ------------------------------------------------------------------------

struct Usage {
  double cpu_ns = 0;
  double wakeups = 0;
  double most_wakeups = 0;
};

Usage Sum(const std::vector<std::unique_ptr<Child>>& children) {
  Usage sum;
  for (const auto& child : children) {
    const ProcessUsage usage = ReadProcessUsage(child->pid());
    sum.cpu_ns += static_cast<double>(usage.cpu_ns);
    sum.wakeups += static_cast<double>(usage.wakeups);
  }
  return sum;
}

std::vector<double> Wakeups(const std::vector<std::unique_ptr<Child>>& children) {
  std::vector<double> wakeups;
  for (const auto& child : children) wakeups.push_back(static_cast<double>(ReadProcessUsage(child->pid()).wakeups));
  return wakeups;
}

long long MinuteNow() { return static_cast<long long>(std::time(nullptr)) / 60; }

// Many doors at the menu, each on its own pty, and as many cats blocked
// reading theirs: the CPU all the doors use in a whole minute, and how
// often each one wakes.
std::vector<Row> Idle(const Settings& settings) {
  NodeSetup setup;
  setup.userlst = settings.userlst;
  Node node(setup);  // one node directory: idle doors write nothing there
  const int count = settings.idle_doors;
  std::vector<std::unique_ptr<CallerLine>> lines;
  std::vector<std::unique_ptr<Child>> doors;
  std::vector<std::unique_ptr<CallerLine>> cat_lines;
  std::vector<std::unique_ptr<Child>> cats;
  for (int i = 0; i < count; ++i) {
    lines.push_back(std::make_unique<CallerLine>(LineKind::kPty));
    doors.push_back(StartDoor(settings, node, *lines.back(), {}, -1, "/dev/null"));
    cat_lines.push_back(std::make_unique<CallerLine>(LineKind::kPty));
    cats.push_back(StartBaseline(*cat_lines.back(), {"cat"}));
  }
  for (int i = 0; i < count; ++i) {
    Receiver rx(lines[i]->fd());
    ToMenu(*lines[i], rx);
  }
  Note("idle: " + std::to_string(count) + " doors at the menu and " + std::to_string(count) + " cats on ptys");
  // Away from a minute change, so the window's one change is well inside it.
  while (std::time(nullptr) % 60 < 3 || std::time(nullptr) % 60 > 55) std::this_thread::sleep_for(milliseconds(200));
  std::this_thread::sleep_for(seconds(1));

  const long long first_minute = MinuteNow();
  const Clock::time_point start = Clock::now();
  const std::vector<double> wakeups_before = Wakeups(doors);
  const Usage doors_before = Sum(doors);
  const Usage cats_before = Sum(cats);
  std::this_thread::sleep_for(seconds(settings.idle_seconds));
  const Usage doors_after = Sum(doors);
  const Usage cats_after = Sum(cats);
  const std::vector<double> wakeups_after = Wakeups(doors);
  const double wall_ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  const long long changes = MinuteNow() - first_minute;
  std::vector<double> wakeups;
  for (int i = 0; i < count; ++i) wakeups.push_back(wakeups_after[i] - wakeups_before[i]);
  for (const auto& door : doors) Check(door->Running(), "a door ended while idle");

  const double door_pct = 100.0 * (doors_after.cpu_ns - doors_before.cpu_ns) / wall_ns;
  const double cat_pct = 100.0 * (cats_after.cpu_ns - cats_before.cpu_ns) / wall_ns;
  const double most = *std::max_element(wakeups.begin(), wakeups.end());
  const double mean = (doors_after.wakeups - doors_before.wakeups) / count;
  Note(Format("idle: %.0f s, %.0f minute changes; wake-ups per door: mean %.2f", wall_ns / 1e9,
              static_cast<double>(changes), mean) +
       Format(", most %.0f; all doors %.4f%% of a core", most, door_pct));

  Row cpu;
  cpu.figure = std::to_string(count) + " doors idle at the menu: CPU in all, " + std::to_string(settings.idle_seconds) + " s";
  cpu.baseline = std::to_string(count) + Format(" cats on ptys: %.4f%%", cat_pct);
  cpu.door = Format("%.4f%% of a core", door_pct);
  cpu.ratio = Format("%.2f of bound", door_pct / 0.1);
  cpu.bound = "<= 0.1% of a core";
  cpu.pass = door_pct <= 0.1;
  Row wake;
  wake.figure = "wake-ups of a door idle at a key wait, " + std::to_string(settings.idle_seconds) + " s";
  wake.baseline = Format("minute changes: %.0f", static_cast<double>(changes));
  wake.door = Format("mean %.2f, most %.0f per door", mean, most);
  wake.ratio = Format("%.2f per change", changes > 0 ? most / static_cast<double>(changes) : most);
  wake.bound = "<= 1 per minute change";
  wake.pass = most <= static_cast<double>(changes);
  return {cpu, wake};
}

// ---- Key echo --------------------------------------------------------------------

std::vector<Row> Echo(const Settings& settings) {
  NodeSetup setup;
  setup.userlst = settings.userlst;
  Node node(setup);
  CallerLine line(LineKind::kPty);
  auto door = StartDoor(settings, node, line);
  Receiver rx(line.fd());
  ToMenu(line, rx);
  line.Send("D");
  rx.UntilText("How much do you want to gamble : ");
  rx.For(milliseconds(200));

  CallerLine echo_line(LineKind::kPty);
  auto echo = StartBaseline(echo_line, {settings.pty_echo});
  Receiver erx(echo_line.fd());
  erx.UntilText("!");

  // A digit, then a rub-out: the line never holds more than one character.
  const struct {
    std::string_view key;
    std::string_view echo;
  } kKeys[] = {{"1", "1"}, {"\b", "\b \b"}};
  constexpr int kWarmUp = 50;
  std::vector<double> door_us;
  std::vector<double> echo_us;
  auto round_trip = [](const CallerLine& caller, Receiver& receiver, std::string_view key, std::string_view expected) {
    receiver.Reset();
    const Clock::time_point sent = Clock::now();
    caller.Send(key);
    receiver.UntilCount(expected.size(), seconds(5));
    const double us = std::chrono::duration<double, std::micro>(receiver.done() - sent).count();
    Check(receiver.received() == expected, "unexpected echo of a key");
    return us;
  };
  for (int i = 0; i < kWarmUp + settings.keys; ++i) {
    const auto& k = kKeys[i % 2];
    // Taken in turns, so both see the same machine at the same moment.
    const double d = round_trip(line, rx, k.key, k.echo);
    const double e = round_trip(echo_line, erx, k.key, k.echo);
    if (i >= kWarmUp) {
      door_us.push_back(d);
      echo_us.push_back(e);
    }
  }
  HangUp(line, *door);
  echo_line.HangUp();
  echo->Wait();

  const double door_median = Median(door_us) / 1000.0;
  const double echo_median = Median(echo_us) / 1000.0;
  Note(Format("echo: door p90 %.3f ms, p99 %.3f ms, max %.3f ms", Percentile(door_us, 0.9) / 1000,
              Percentile(door_us, 0.99) / 1000, Percentile(door_us, 1.0) / 1000));
  Note(Format("echo: pty_echo p90 %.3f ms, p99 %.3f ms", Percentile(echo_us, 0.9) / 1000,
              Percentile(echo_us, 0.99) / 1000));
  Row row;
  row.figure = "key echo, median of " + std::to_string(settings.keys) + " keys, pty";
  row.baseline = Format("pty_echo: %.3f ms", echo_median);
  row.door = Format("%.3f ms", door_median);
  row.ratio = Format("%.2fx", door_median / echo_median);
  row.bound = "median <= 1 ms";
  row.pass = door_median <= 1.0;
  return {row};
}

// ---- The caller's character set -----------------------------------------------

std::string Utf8Of(std::string_view pc_text) {
  std::string text;
  for (const char c : pc_text) platform::AppendCp437AsUtf8(static_cast<std::uint8_t>(c), text);
  return text;
}

// The 4 MiB opening screen sent in UTF-8 (--charset utf8), first byte to
// last at the caller, against iconv making the same file UTF-8 onto the same
// kind of line.
Row Utf8ScreenOver(const Settings& settings, LineKind kind, double bound) {
  NodeSetup setup;
  setup.userlst = settings.userlst;
  setup.opening = MakeAnsiScreen(kLargeScreen);
  Node node(setup);
  node.Write("SCREEN.ANS", setup.opening);
  const std::string sent = Utf8Of(AnsiAsSent(setup.opening));
  const std::string converted = Utf8Of(setup.opening);
  auto door = [&] {
    CallerLine line(kind);
    Receiver rx(line.fd());
    rx.Expect(kTelnetOffer.size() + sent.size());
    auto call = StartDoor(settings, node, line, {}, -1, "/dev/null", {"--charset", "utf8"});
    SkipTelnetOffer(line, rx);
    rx.UntilCount(sent.size(), seconds(60));
    Check(rx.received().compare(0, sent.size(), sent) == 0, "the door's UTF-8 screen differs from OPENING.DAT's");
    const double ms = Milliseconds(rx.done() - rx.first_byte());
    HangUp(line, *call);
    return ms;
  };
  auto iconv = [&] {
    CallerLine line(kind);
    Receiver rx(line.fd());
    rx.Expect(converted.size());
    auto child = StartBaseline(line, {"iconv", "-f", "CP437", "-t", "UTF-8", "SCREEN.ANS"}, node.dir());
    rx.UntilEnd(seconds(60));
    Check(child->Wait() == 0, "iconv failed");
    Check(rx.received() == converted, "iconv's bytes differ from the file in UTF-8");
    return Milliseconds(rx.done() - rx.first_byte());
  };
  const Timed timed = Alternate(settings.reps, iconv, door);
  Note(Format("charset: %.0f bytes of screen, %.0f in UTF-8", static_cast<double>(setup.opening.size()),
              static_cast<double>(converted.size())));
  return RatioRow(Size(kLargeScreen) + " ANSI screen in UTF-8, " + LineName(kind), "iconv -f CP437 -t UTF-8", timed,
                  bound);
}

std::vector<Row> Charsets(const Settings& settings) {
  return {Utf8ScreenOver(settings, LineKind::kSocket, 1.5), Utf8ScreenOver(settings, LineKind::kTelnet, 1.5),
          Utf8ScreenOver(settings, LineKind::kPty, 1.5)};
}

// ---- The table ------------------------------------------------------------------

std::string Result(const Row& row) { return row.info ? "info" : row.pass ? "PASS" : "FAIL"; }

void PrintTable(const std::vector<Row>& rows) {
  const std::vector<std::string> heads = {"Figure", "Baseline", "Door", "Ratio", "Bound", "Result"};
  std::vector<std::vector<std::string>> cells;
  for (const Row& row : rows) {
    cells.push_back({row.figure, row.baseline, row.door, row.ratio, row.bound, Result(row)});
  }
  std::vector<std::size_t> widths(heads.size());
  for (std::size_t c = 0; c < heads.size(); ++c) {
    widths[c] = heads[c].size();
    for (const auto& line : cells) widths[c] = std::max(widths[c], line[c].size());
  }
  auto print = [&](const std::vector<std::string>& line) {
    std::string text = "|";
    for (std::size_t c = 0; c < line.size(); ++c) text += " " + line[c] + std::string(widths[c] - line[c].size(), ' ') + " |";
    std::cout << text << "\n";
  };
  print(heads);
  std::vector<std::string> rule;
  for (std::size_t w : widths) rule.push_back(std::string(w, '-'));
  print(rule);
  for (const auto& line : cells) print(line);
}

int Main(int argc, char** argv) {
  Settings settings;
  std::vector<std::string> figures;
  std::string tsv;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--reps" && i + 1 < argc) settings.reps = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--keys" && i + 1 < argc) settings.keys = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--idle-seconds" && i + 1 < argc) settings.idle_seconds = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--idle-doors" && i + 1 < argc) settings.idle_doors = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--tsv" && i + 1 < argc) tsv = argv[++i];
    else if (arg == "--door" && i + 1 < argc) settings.caskro = argv[++i];
    else figures.push_back(arg);
  }
  const std::vector<std::pair<std::string, std::function<std::vector<Row>(const Settings&)>>> all = {
      {"screen", Screens}, {"text", Texts}, {"paced", Paced}, {"writes", WriteCounts},
      {"startup", Startup}, {"idle", Idle},  {"echo", Echo}, {"charset", Charsets}};
  if (figures.empty()) {
    for (const auto& [name, run] : all) figures.push_back(name);
  }
  std::vector<Row> rows;
  bool failed = false;
  for (const std::string& name : figures) {
    const auto found = std::find_if(all.begin(), all.end(), [&](const auto& f) { return f.first == name; });
    if (found == all.end()) {
      std::cerr << "door_bench: no figure \"" << name << "\"\n";
      return 2;
    }
    std::cerr << name << " ..." << std::endl;
    try {
      for (Row& row : found->second(settings)) {
        failed = failed || (!row.pass && !row.info);
        rows.push_back(std::move(row));
      }
    } catch (const std::exception& error) {
      std::cerr << "door_bench: " << name << ": " << error.what() << "\n";
      rows.push_back({name, "-", "error", "-", "-", false});
      failed = true;
    }
  }
  if (tsv.empty()) {
    PrintTable(rows);
  } else {
    std::ofstream out(tsv);
    for (const Row& row : rows) {
      out << row.figure << '\t' << row.baseline << '\t' << row.door << '\t' << row.ratio << '\t' << row.bound
          << '\t' << Result(row) << '\n';
    }
  }
  return failed ? 1 : 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) { return bench::Main(argc, argv); }
