// door_paths_bench: where the time of a screen goes. The door's output paths
// on the real POSIX platform, in this process, with the caller's line and the
// local screen on /dev/null so only the door's own work is timed, each per
// byte beside the least a display must do: read the file and write it out in
// 4 KiB blocks. Ends with each path's cost against that floor, as rows for
// the table of scripts/bench.sh.
//
//   door_paths_bench [--tsv FILE] [Google Benchmark flags, e.g. --benchmark_filter=Text]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_node.h"
#include "door/color_output.h"
#include "door/door_state.h"
#include "door/file_display.h"
#include "door/modem.h"
#include "platform/posix_clock.h"
#include "platform/posix_console.h"
#include "platform/posix_files.h"
#include "platform/posix_ports.h"
#include "runtime/std_output.h"
#include "runtime/text_file.h"

namespace {

constexpr std::size_t kFileBytes = 256 * 1024;
const char* const kScreenName = "SCREEN.ANS";
const char* const kTextName = "TEXT.TXT";

std::string screen_bytes;
std::string text_bytes;

void SetBytes(benchmark::State& state, std::size_t per_iteration) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * per_iteration));
}

// The floor: what cat does, read the file and write it out, in 4 KiB writes
// as the door's line queue does.
void BM_CopyFileToNull(benchmark::State& state) {
  const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::vector<char> block(16384);
  for (auto _ : state) {
    const int in = ::open(kTextName, O_RDONLY | O_CLOEXEC);
    for (ssize_t got; (got = ::read(in, block.data(), block.size())) > 0;) {
      for (ssize_t at = 0; at < got; at += 4096) {
        benchmark::DoNotOptimize(::write(out, block.data() + at, static_cast<size_t>(std::min<ssize_t>(4096, got - at))));
      }
    }
    ::close(in);
  }
  ::close(out);
  SetBytes(state, text_bytes.size());
}
BENCHMARK(BM_CopyFileToNull);

// The clock reads behind the watchdog, and a coarse one for comparison.
void BM_ClockGettime(benchmark::State& state, clockid_t clock_id) {
  timespec now{};
  for (auto _ : state) {
    ::clock_gettime(clock_id, &now);
    benchmark::DoNotOptimize(now);
  }
}
BENCHMARK_CAPTURE(BM_ClockGettime, monotonic, CLOCK_MONOTONIC);
BENCHMARK_CAPTURE(BM_ClockGettime, realtime, CLOCK_REALTIME);
BENCHMARK_CAPTURE(BM_ClockGettime, monotonic_coarse, CLOCK_MONOTONIC_COARSE);

// The watchdog the text display runs before every byte it sends.
void BM_CheckCall(benchmark::State& state) {
  for (auto _ : state) door::CheckCall();
}
BENCHMARK(BM_CheckCall);

void BM_WriteLocalScreenPerByte(benchmark::State& state) {
  for (auto _ : state) {
    for (std::size_t i = 0; i < kFileBytes; ++i) runtime::WriteLocalScreen('x');
    runtime::FlushOutput();
  }
  SetBytes(state, kFileBytes);
}
BENCHMARK(BM_WriteLocalScreenPerByte);

void BM_ComSendPerByte(benchmark::State& state) {
  for (auto _ : state) {
    for (std::size_t i = 0; i < kFileBytes; ++i) door::ComSend(static_cast<std::uint8_t>(i));
    runtime::FlushOutput();
  }
  SetBytes(state, kFileBytes);
}
BENCHMARK(BM_ComSendPerByte);

void BM_TextFileReadLines(benchmark::State& state) {
  for (auto _ : state) {
    runtime::TextFile file;
    file.Assign(kTextName);
    file.Reset(runtime::LineEnds::kCrOrLf);
    while (!file.Eof()) {
      runtime::String255 line;
      file.ReadLine(line);
      benchmark::DoNotOptimize(line);
    }
    file.Close();
  }
  SetBytes(state, text_bytes.size());
}
BENCHMARK(BM_TextFileReadLines);

void BM_DoorWriteLn80(benchmark::State& state) {
  const runtime::String255 line(std::string(78, 'x'));
  for (auto _ : state) door::DoorWriteLn(0, 11, 0, line);
  runtime::FlushOutput();
  SetBytes(state, 80);
}
BENCHMARK(BM_DoorWriteLn80);

void BM_ShowAnsiFile(benchmark::State& state) {
  for (auto _ : state) {
    door::ShowAnsiFile(kScreenName);
    runtime::FlushOutput();
  }
  SetBytes(state, screen_bytes.size());
}
BENCHMARK(BM_ShowAnsiFile)->Unit(benchmark::kMillisecond);

void BM_ShowTextFileNoPaging(benchmark::State& state) {
  for (auto _ : state) {
    door::ShowTextFile(11, static_cast<std::uint8_t>(door::PauseMode::kNone), kTextName);
    runtime::FlushOutput();
  }
  SetBytes(state, text_bytes.size());
}
BENCHMARK(BM_ShowTextFileNoPaging)->Unit(benchmark::kMillisecond);

// Keeps the console's rows and remembers each run's time per byte.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const auto bytes = run.counters.find("bytes_per_second");
      per_run[run.benchmark_name()] = {seconds * 1e9,
                                       bytes != run.counters.end() && bytes->second.value > 0
                                           ? 1e9 / bytes->second.value
                                           : 0.0};
    }
    ConsoleReporter::ReportRuns(runs);
  }
  struct Cost {
    double ns_per_iteration;
    double ns_per_byte;
  };
  std::map<std::string, Cost> per_run;
};

// Each path's cost against the floor, as rows of the benchmark table:
// figure, baseline, door, ratio, bound, result, separated by tabs.
void WriteRows(const TableReporter& reporter, std::FILE* out) {
  const auto floor = reporter.per_run.find("BM_CopyFileToNull");
  if (floor == reporter.per_run.end()) return;
  const double floor_ns = floor->second.ns_per_byte;
  for (const auto& [name, cost] : reporter.per_run) {
    if (name == floor->first) continue;
    if (cost.ns_per_byte > 0) {
      std::fprintf(out, "path %s (in process)\tread+write: %.2f ns/B\t%.2f ns/B\t%.0fx\t-\tinfo\n",
                   name.c_str() + 3, floor_ns, cost.ns_per_byte, cost.ns_per_byte / floor_ns);
    } else {
      std::fprintf(out, "path %s (in process)\t-\t%.1f ns/call\t-\t-\tinfo\n", name.c_str() + 3,
                   cost.ns_per_iteration);
    }
  }
}
}  // namespace

int main(int argc, char** argv) {
  // The files in a scratch directory, which the door's names are taken from.
  char dir[] = "/tmp/caskro-paths.XXXXXX";
  if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0) return 1;
  screen_bytes = bench::MakeAnsiScreen(kFileBytes);
  text_bytes = bench::MakeTextFile(kFileBytes);
  std::ofstream(kScreenName, std::ios::binary) << screen_bytes;
  std::ofstream(kTextName, std::ios::binary) << text_bytes;

  // The real POSIX services, but the console on /dev/null so the benchmark's
  // terminal and output stay untouched, and the caller's line on /dev/null.
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  platform::PosixConsole console(null_fd, null_fd);
  platform::PosixClock clock;
  platform::PosixFileSystem files;
  platform::PosixPorts ports(console);
  platform::Services services;
  services.console = &console;
  services.clock = &clock;
  services.files = &files;
  services.ports = &ports;
  services.waiter = &ports;
  platform::InstallServices(services);
  door::DoorSettings door_settings;
  door_settings.line_override = "fd:" + std::to_string(null_fd);
  door::SetDoorSettings(door_settings);
  door::DoorInit();
  door::DoorState.LocalMode = false;
  door::DoorState.ComPort = 0;
  door::DoorState.AnsiGraphics = true;
  door::DoorState.TimeLeft = 30000;  // no time limit within a run
  door::OpenLink();

  // --tsv FILE: the rows for scripts/bench.sh's table; otherwise to stdout.
  std::string tsv;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--tsv") {
      tsv = argv[i + 1];
      for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
      argc -= 2;
      break;
    }
  }
  benchmark::Initialize(&argc, argv);
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::FILE* rows = tsv.empty() ? stdout : std::fopen(tsv.c_str(), "w");
  if (rows != nullptr) {
    if (rows == stdout) std::printf("\n");
    WriteRows(reporter, rows);
    if (rows != stdout) std::fclose(rows);
  }
  benchmark::Shutdown();

  door::CloseLink();
  std::filesystem::remove_all(dir);
  return 0;
}
