// door_bench: the door's performance figures, each beside a baseline taken in
// the same run on the same machine, through the same kind of line and read by
// the same receiver. The door runs as a board runs it: the real program in a
// node directory, the caller's line a pty whose master this program holds.
//
//   door_bench [--reps N] [--keys N] [--idle-seconds N] [--tsv FILE] [FIGURE...]
//     FIGURE: idle echo screen text writes startup (default: all)
//     --tsv FILE: the rows, tab-separated, for scripts/bench.sh; else a table
//   door_bench show-text-file NAME   (used by "text": the text display alone)
// BENCH_WRAP_DOOR="perf record -g -o FILE" (say) runs the door under a tool.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_node.h"
#include "door/door_state.h"
#include "door/file_display.h"
#include "door/modem.h"
#include "platform/posix_platform.h"
#include "pty_session.h"
#include "runtime/halt.h"
#include "runtime/std_output.h"

namespace bench {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::size_t kScreenBytes = 256 * 1024;
constexpr int kStartupRecords = 32767;

struct Settings {
  std::string caskro = BENCH_CASKRO;
  std::string userlst = BENCH_USERLST;
  std::string pty_echo = BENCH_PTY_ECHO;
  std::string self;
  int reps = 21;
  int keys = 1000;
  int idle_seconds = 10;
};

struct Row {
  std::string figure;
  std::string baseline;
  std::string door;
  std::string ratio;
  std::string bound;
  bool pass = true;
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

// The door's standard output: its report and the copy of the caller's screen
// it keeps for the sysop. A file, so the door never waits for a reader there.
int OpenLocalScreen(const Node& node) {
  const int fd = ::open(node.Path("door.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(fd >= 0, "cannot open " + node.Path("door.out"));
  return fd;
}

// The door on the pty's slave, in the node directory, its standard output on
// the local screen file, or standard input and output on the given console.
std::unique_ptr<Child> StartDoor(const Settings& settings, const Node& node, const Pty& line,
                                 std::vector<std::string> prefix = {}, int console = -1) {
  SpawnOptions spawn;
  spawn.argv = std::move(prefix);
  if (const char* wrap = ::getenv("BENCH_WRAP_DOOR"); wrap != nullptr && spawn.argv.empty()) {
    std::istringstream words(wrap);
    for (std::string word; words >> word;) spawn.argv.push_back(word);
  }
  spawn.argv.push_back(settings.caskro);
  spawn.directory = node.dir();
  spawn.env = {{"DOOR_COM1", line.slave_path()}};
  const int out = console >= 0 ? console : OpenLocalScreen(node);
  spawn.stdin_fd = console;
  spawn.stdout_fd = out;
  auto child = std::make_unique<Child>(spawn);
  if (console < 0) ::close(out);
  return child;
}

// A baseline program with its standard output on the pty's slave in raw mode.
std::unique_ptr<Child> StartOnSlave(const Pty& line, std::vector<std::string> argv, std::string dir = {},
                                    std::vector<std::string> prefix = {}) {
  SpawnOptions spawn;
  spawn.argv = std::move(prefix);
  spawn.argv.insert(spawn.argv.end(), argv.begin(), argv.end());
  spawn.directory = std::move(dir);
  const int slave = line.OpenRawSlave();
  spawn.stdin_fd = slave;
  spawn.stdout_fd = slave;
  auto child = std::make_unique<Child>(spawn);
  ::close(slave);
  return child;
}

// From the call's start to the menu's prompt.
void ToMenu(const Pty& line, Receiver& rx) {
  rx.UntilText("Press Any Key");
  line.Send(" ");
  rx.UntilText("Enter Choice : ");
  rx.For(milliseconds(20));  // the prompt's colour follows it
}

// Ends a call by hanging up: the door must notice and end with code 1.
void HangUp(Pty& line, Child& door) {
  line.HangUp();
  const int status = door.Wait();
  Check(status == 1, "the door ended with status " + std::to_string(status) + " after the hang-up, not 1");
}

// ---- 1. Idle CPU and key echo ------------------------------------------------

std::vector<Row> Idle(const Settings& settings) {
  NodeSetup setup;
  setup.userlst = settings.userlst;
  Node node(setup);
  Pty line;
  Pty console;  // the sysop's screen and keyboard, as on a board
  const int console_slave = console.OpenRawSlave();
  auto door = StartDoor(settings, node, line, {}, console_slave);
  ::close(console_slave);
  Receiver rx(line.master());
  ToMenu(line, rx);
  rx.For(milliseconds(300));

  SpawnOptions sleep_spawn;
  sleep_spawn.argv = {"sleep", std::to_string(settings.idle_seconds + 2)};
  Child sleeper(sleep_spawn);
  std::this_thread::sleep_for(milliseconds(100));

  rx.Reset();
  const ProcessUsage door_before = ReadProcessUsage(door->pid());
  const ProcessUsage sleep_before = ReadProcessUsage(sleeper.pid());
  const Clock::time_point start = Clock::now();
  rx.For(seconds(settings.idle_seconds));
  const ProcessUsage door_after = ReadProcessUsage(door->pid());
  const ProcessUsage sleep_after = ReadProcessUsage(sleeper.pid());
  const double wall_ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  const std::size_t idle_bytes = rx.received().size();
  HangUp(line, *door);

  const double ticks_per_second = static_cast<double>(::sysconf(_SC_CLK_TCK));
  const double door_pct = 100.0 * static_cast<double>(door_after.cpu_ns - door_before.cpu_ns) / wall_ns;
  const double door_ticks_pct =
      100.0 * static_cast<double>(door_after.cpu_ticks - door_before.cpu_ticks) / ticks_per_second / (wall_ns / 1e9);
  const double sleep_pct = 100.0 * static_cast<double>(sleep_after.cpu_ns - sleep_before.cpu_ns) / wall_ns;
  const double wakeups = static_cast<double>(door_after.wakeups - door_before.wakeups) / (wall_ns / 1e9);
  Note(Format("idle: door %.4f%% of a core (schedstat), %.2f%% (stat ticks), %.1f wake-ups/s", door_pct,
              door_ticks_pct, wakeups));
  Note("idle: " + std::to_string(idle_bytes) + " bytes sent to the caller while idle");

  Row row;
  row.figure = "idle CPU at the menu, " + std::to_string(settings.idle_seconds) + " s";
  row.baseline = Format("sleep: %.4f%%", sleep_pct);
  row.door = Format("%.4f%% (%.1f wake-ups/s)", door_pct, wakeups);
  row.ratio = Format("%.3f of bound", door_pct / 1.0);
  row.bound = "<= 1% of a core";
  row.pass = door_pct <= 1.0 && door_ticks_pct <= 1.0;
  return {row};
}

std::vector<Row> Echo(const Settings& settings) {
  NodeSetup setup;
  setup.userlst = settings.userlst;
  Node node(setup);
  Pty line;
  auto door = StartDoor(settings, node, line);
  Receiver rx(line.master());
  ToMenu(line, rx);
  line.Send("D");
  rx.UntilText("How much do you want to gamble : ");
  rx.For(milliseconds(200));

  Pty echo_line;
  auto echo = StartOnSlave(echo_line, {settings.pty_echo});
  Receiver erx(echo_line.master());
  erx.UntilText("!");

  // A digit, then a rub-out: the line never holds more than one character.
  const struct {
    std::string_view key;
    std::string_view echo;
  } kKeys[] = {{"1", "1"}, {"\b", "\b \b"}};
  constexpr int kWarmUp = 50;
  std::vector<double> door_us;
  std::vector<double> echo_us;
  auto round_trip = [](const Pty& pty, Receiver& receiver, std::string_view key, std::string_view expected) {
    receiver.Reset();
    const Clock::time_point sent = Clock::now();
    pty.Send(key);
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
  row.figure = "key echo, median of " + std::to_string(settings.keys) + " keys";
  row.baseline = Format("pty_echo: %.3f ms", echo_median);
  row.door = Format("%.3f ms", door_median);
  row.ratio = Format("%.2fx", door_median / echo_median);
  row.bound = "median <= 1 ms";
  row.pass = door_median <= 1.0;
  return {row};
}

// ---- 2. Screen output ---------------------------------------------------------

// `cat FILE` on a raw pty slave, drained by the same receiver: first byte to last.
double CatThroughPty(const Node& node, const std::string& name, const std::string& expected,
                     std::vector<std::string> command = {"cat"}) {
  Pty line;
  command.push_back(name);
  auto cat = StartOnSlave(line, command, node.dir());
  Receiver rx(line.master());
  rx.UntilEnd();
  Check(cat->Wait() == 0, "cat failed");
  Check(rx.received() == expected, "cat's bytes differ from the file (" + std::to_string(rx.received().size()) + ")");
  return Milliseconds(rx.done() - rx.first_byte());
}

struct Timed {
  std::vector<double> baseline;
  std::vector<double> door;
};

// Runs both a warm-up and then reps times, in turns.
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
  row.bound = Format("<= %.0fx", bound);
  row.pass = d <= bound * b;
  return row;
}

std::vector<Row> Screen(const Settings& settings) {
  NodeSetup setup;
  setup.userlst = settings.userlst;
  setup.opening = MakeAnsiScreen(kScreenBytes);
  Node node(setup);
  node.Write("SCREEN.ANS", setup.opening);
  const std::string sent = AnsiAsSent(setup.opening);

  std::vector<double> cpu_ms;  // the door's CPU time while the screen went out
  auto door = [&] {
    Pty line;
    auto call = StartDoor(settings, node, line);
    Receiver rx(line.master());
    rx.UntilCount(1);
    const ProcessUsage before = ReadProcessUsage(call->pid());
    rx.UntilCount(sent.size());
    Check(rx.received().compare(0, sent.size(), sent) == 0, "the door's screen differs from OPENING.DAT");
    const double ms = Milliseconds(rx.done() - rx.first_byte());
    rx.For(milliseconds(5));  // until it waits for the key
    cpu_ms.push_back(static_cast<double>(ReadProcessUsage(call->pid()).cpu_ns - before.cpu_ns) / 1e6);
    HangUp(line, *call);
    return ms;
  };
  const Timed timed = Alternate(settings.reps, [&] { return CatThroughPty(node, "SCREEN.ANS", setup.opening); }, door);
  // The same bytes in the door's write size: the size of the writes alone
  // costs the door nothing against cat.
  std::vector<double> dd_ms;
  for (int i = 0; i < settings.reps; ++i) {
    dd_ms.push_back(CatThroughPty(node, "if=SCREEN.ANS", setup.opening, {"dd", "status=none", "bs=4096"}));
  }
  Note(Format("screen: %.0f bytes shown (cat pushes %.0f); dd bs=4096 through the same pty: %.2f ms",
              static_cast<double>(sent.size()), static_cast<double>(setup.opening.size()), Median(dd_ms)));
  Note(Format("screen: the door's CPU time while its screen went out: median %.2f ms", Median(cpu_ms)));
  return {RatioRow("256 KiB ANSI screen (OPENING.DAT)", "cat", timed, 2)};
}

// The caller's side of showing UserDocs.TXT: from the menu, I and then a Y
// for every More prompt at once, typed ahead, so the door never waits.
double DoorUserDocs(const Settings& settings, const Node& node, std::size_t prompts,
                    std::vector<std::string> prefix = {}, std::size_t* bytes = nullptr) {
  Pty line;
  auto call = StartDoor(settings, node, line, std::move(prefix));
  Receiver rx(line.master());
  ToMenu(line, rx);
  rx.Reset();
  line.Send("I" + std::string(prompts, 'Y'));
  rx.UntilText("Press a Key to Continue", seconds(120));
  Check(Count(rx.received(), "More? (Y,n) ") == prompts, "the door did not ask More as often as expected");
  const double ms = Milliseconds(rx.done() - rx.first_byte());
  if (bytes != nullptr) *bytes = rx.received().size();
  HangUp(line, *call);
  return ms;
}

// The text display alone, no paging: this program's show-text-file in the
// node directory, on the real POSIX platform, until it closes the line.
double InProcessText(const Settings& settings, const Node& node, const std::string& text,
                     std::vector<std::string> prefix = {}) {
  Pty line;
  SpawnOptions spawn;
  spawn.argv = std::move(prefix);
  spawn.argv.insert(spawn.argv.end(), {settings.self, "show-text-file", "TEXT.TXT"});
  spawn.directory = node.dir();
  spawn.env = {{"DOOR_COM1", line.slave_path()}};
  spawn.stdout_fd = OpenLocalScreen(node);  // the local copy goes where the door's goes
  Child child(spawn);
  ::close(spawn.stdout_fd);
  Receiver rx(line.master());
  rx.UntilEnd(seconds(120));
  Check(child.Wait() == 0, "show-text-file failed");
  // One colour sequence, then the lines as they are in the file (CR LF).
  Check(rx.received().size() > text.size() && rx.received().ends_with(text),
        "the text display sent other bytes than the file's (" + std::to_string(rx.received().size()) + ")");
  return Milliseconds(rx.done() - rx.first_byte());
}

std::vector<Row> Text(const Settings& settings) {
  NodeSetup setup;
  setup.userlst = settings.userlst;
  setup.user_docs = MakeTextFile(kScreenBytes);
  Node node(setup);
  node.Write("TEXT.TXT", setup.user_docs);
  const std::size_t prompts = CountLines(setup.user_docs) / door::kLinesPerPage;
  auto cat = [&] { return CatThroughPty(node, "TEXT.TXT", setup.user_docs); };

  const Timed alone = Alternate(settings.reps, cat, [&] { return InProcessText(settings, node, setup.user_docs); });
  const Timed call =
      Alternate(settings.reps, cat, [&] { return DoorUserDocs(settings, node, prompts); });
  Note("text: " + std::to_string(CountLines(setup.user_docs)) + " lines, " + std::to_string(prompts) +
       " More prompts answered by type-ahead in the call");
  return {RatioRow("256 KiB text, ShowTextFile no paging", "cat", alone, 3),
          RatioRow("256 KiB text, menu I, More typed ahead", "cat", call, 3)};
}

// ---- Write calls to the link, under strace ------------------------------------
// Every write of the whole call counts, against every byte the call sent.

struct Writes {
  std::size_t calls = 0;
  std::size_t failed = 0;  // EAGAIN and the like
  std::size_t bytes = 0;
};

// Write calls in an strace -y log whose descriptor is the given file.
Writes CountWrites(const std::string& log_path, const std::string& file) {
  Writes writes;
  std::ifstream log(log_path);
  const std::string tag = "<" + file + ">";
  for (std::string line; std::getline(log, line);) {
    const std::size_t call = line.find("write(");
    if (call == std::string::npos || line.find(tag, call) != line.find('<', call)) continue;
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
  return {"strace", "-f", "-y", "-qq", "-e", "trace=write", "-o", log};
}

Row WritesRow(const std::string& figure, const Writes& cat, const Writes& door) {
  const double allowed = static_cast<double>(door.bytes) / 512.0;
  Row row;
  row.figure = figure;
  row.baseline = "cat: " + std::to_string(cat.calls) + " writes";
  row.door = std::to_string(door.calls) + " writes, " + std::to_string(door.bytes / std::max<std::size_t>(door.calls, 1)) +
             " B each";
  row.ratio = Format("%.3f per 512 B", static_cast<double>(door.calls) / allowed);
  row.bound = "<= 1 per 512 B";
  row.pass = static_cast<double>(door.calls) <= allowed;
  Note(figure + ": " + std::to_string(door.calls) + " write calls (" + std::to_string(door.failed) +
       " refused) for " + std::to_string(door.bytes) + " bytes; cat " + std::to_string(cat.calls) + " for " +
       std::to_string(cat.bytes));
  return row;
}

std::vector<Row> WriteCounts(const Settings& settings) {
  NodeSetup setup;
  setup.userlst = settings.userlst;
  setup.opening = MakeAnsiScreen(kScreenBytes);
  setup.user_docs = MakeTextFile(kScreenBytes);
  Node node(setup);
  node.Write("SCREEN.ANS", setup.opening);
  node.Write("TEXT.TXT", setup.user_docs);
  const std::string log = node.Path("strace.log");
  std::vector<Row> rows;

  auto cat_writes = [&](const std::string& name) {
    Pty line;
    auto cat = StartOnSlave(line, {"cat", name}, node.dir(), Strace(log));
    Receiver rx(line.master());
    rx.UntilEnd(seconds(60));
    cat->Wait();
    return CountWrites(log, line.slave_path());
  };

  {
    const Writes cat = cat_writes("SCREEN.ANS");
    Pty line;
    auto call = StartDoor(settings, node, line, Strace(log));
    Receiver rx(line.master());
    rx.UntilText("Press Any Key", seconds(60));
    HangUp(line, *call);
    rows.push_back(WritesRow("link writes, ANSI screen", cat, CountWrites(log, line.slave_path())));
  }
  {
    const Writes cat = cat_writes("TEXT.TXT");
    Pty line;
    SpawnOptions spawn;
    spawn.argv = Strace(log);
    spawn.argv.insert(spawn.argv.end(), {settings.self, "show-text-file", "TEXT.TXT"});
    spawn.directory = node.dir();
    spawn.env = {{"DOOR_COM1", line.slave_path()}};
    Child child(spawn);
    Receiver rx(line.master());
    rx.UntilEnd(seconds(120));
    child.Wait();
    rows.push_back(WritesRow("link writes, ShowTextFile no paging", cat, CountWrites(log, line.slave_path())));

    const std::size_t prompts = CountLines(setup.user_docs) / door::kLinesPerPage;
    Pty call_line;
    auto call = StartDoor(settings, node, call_line, Strace(log));
    Receiver call_rx(call_line.master());
    ToMenu(call_line, call_rx);
    call_line.Send("I" + std::string(prompts, 'Y'));
    call_rx.UntilText("Press a Key to Continue", seconds(120));
    HangUp(call_line, *call);
    rows.push_back(WritesRow("link writes, call: opening, menu I, docs", cat, CountWrites(log, call_line.slave_path())));
  }
  return rows;
}

// ---- 3. Start-up ----------------------------------------------------------------

std::vector<Row> Startup(const Settings& settings) {
  NodeSetup setup;
  setup.userlst = settings.userlst;
  setup.filler_records = kStartupRecords - 1;
  Node node(setup);
  Note("startup: USER.LST of " + std::to_string(kStartupRecords) + " records, " +
       std::to_string(std::filesystem::file_size(node.Path("USER.LST"))) + " bytes, the caller last");

  auto door = [&] {
    Pty line;
    const Clock::time_point start = Clock::now();
    auto call = StartDoor(settings, node, line);
    Receiver rx(line.master());
    rx.UntilCount(1);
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
  return {RatioRow("start-up to opening screen, 32767 users", "cat USER.LST >/dev/null", timed, 2)};
}

// ---- The table ------------------------------------------------------------------

void PrintTable(const std::vector<Row>& rows) {
  const std::vector<std::string> heads = {"Figure", "Baseline", "Door", "Ratio", "Bound", "Result"};
  std::vector<std::vector<std::string>> cells;
  for (const Row& row : rows) {
    cells.push_back({row.figure, row.baseline, row.door, row.ratio, row.bound, row.pass ? "pass" : "FAIL"});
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

int ShowTextFileAlone(const char* name) {
  platform::PosixPlatform posix;
  platform::InstallServices(posix.services());
  const int status = runtime::RunProgram([name] {
    door::DoorInit();
    door::DoorState.LocalMode = false;
    door::DoorState.ComPort = 0;
    door::DoorState.AnsiGraphics = true;
    door::DoorState.TimeLeft = 60;
    door::OpenLink();
    door::ShowTextFile(11, static_cast<std::uint8_t>(door::PauseMode::kNone), name);
    runtime::FlushOutput();
  });
  door::CloseLink();
  return status;
}

int Main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "show-text-file") == 0) return ShowTextFileAlone(argv[2]);

  Settings settings;
  settings.self = std::filesystem::read_symlink("/proc/self/exe");
  std::vector<std::string> figures;
  std::string tsv;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--reps" && i + 1 < argc) settings.reps = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--keys" && i + 1 < argc) settings.keys = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--idle-seconds" && i + 1 < argc) settings.idle_seconds = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--tsv" && i + 1 < argc) tsv = argv[++i];
    else figures.push_back(arg);
  }
  const std::vector<std::pair<std::string, std::function<std::vector<Row>(const Settings&)>>> all = {
      {"idle", Idle},     {"echo", Echo},         {"screen", Screen},
      {"text", Text},     {"writes", WriteCounts}, {"startup", Startup}};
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
        failed = failed || !row.pass;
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
          << '\t' << (row.pass ? "pass" : "FAIL") << '\n';
    }
  }
  return failed ? 1 : 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) { return bench::Main(argc, argv); }
