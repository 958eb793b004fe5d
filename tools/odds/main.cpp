// caskro-odds: the house's odds, from the real games played in memory by a
// careful and a naive caller, next to the exact values of the rules; a
// picture of a caller's balance; the sums of real calls from call logs; and
// all of it as one page for a browser.
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "odds/call_log.h"
#include "odds/chart.h"
#include "odds/page.h"
#include "odds/report.h"
#include "odds/table.h"
#include "platform/posix_calls.h"
#include "platform/program_output.h"
#include "platform/unique_fd.h"

#ifndef CASKRO_VERSION
#define CASKRO_VERSION "unknown"
#endif

namespace {

constexpr const char* kProgram = "caskro-odds";
constexpr int kUsageExitStatus = 64;
constexpr const char* kSynopsis = "caskro-odds [-r N] [-s N] [--svg FILE] [--html FILE] [-l LOG...]";
constexpr std::int64_t kMostRounds = 10'000'000'000;

void Usage() {
  std::cout << "Usage: caskro-odds [--rounds N] [--seed N] [--svg FILE] [--html FILE]\n"
               "       caskro-odds [--svg FILE] [--html FILE] --log LOG...\n"
               "The house's odds in the casino door: each game, in each gamble mode, played\n"
               "by a careful and a naive caller on the real game code, next to the exact\n"
               "values of the rules.\n"
               "\n"
               "  -r, --rounds N   rounds for each game, mode and caller (default 1000000)\n"
               "  -s, --seed N     the seed of the draws (default 1): the same seed plays the\n"
               "                   same rounds\n"
               "      --svg FILE   draw a caller's balance over 1 to 100 bets into FILE\n"
               "      --html FILE  write all of it, and the logs' sums, as one page into FILE\n"
               "  -l, --log        sum up the games of the call logs LOG... (- for standard\n"
               "                   input); with --html the odds are played for the page too\n"
               "  -h, --help       show this help and exit\n"
               "  -V, --version    show the version and exit\n"
               "\n"
               "FILE - is standard output, which then carries nothing else.\n"
               "Exit status: 0 when every exact value lies within its interval, 1 when one\n"
               "does not or a file cannot be read or written, 64 for a bad command line.\n";
}

int BadUsage(const std::string& error) {
  std::cerr << kProgram << ": " << error << "; usage: " << kSynopsis << " (see caskro-odds --help)\n";
  return kUsageExitStatus;
}

// Says what failed; false, for the caller to return.
bool Refuse(const std::string& file, const std::string& reason) {
  std::cerr << kProgram << ": " << file << ": " << reason << "\n";
  return false;
}

bool ParseCount(const char* text, std::int64_t low, std::int64_t high, std::int64_t& value) {
  const std::string_view view(text);
  if (view.empty() || view.front() < '0' || view.front() > '9') return false;
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  return error == std::errc() && end == view.data() + view.size() && value >= low && value <= high;
}

// A file the run writes at its end, opened at its start so that a path it
// cannot write fails before any work is done. "-" is standard output.
class Output {
 public:
  explicit Output(std::string path) : path_(std::move(path)) {}
  ~Output() {
    // A file made for output that never came is not left behind, empty.
    if (fd_.IsOpen() && made_) ::unlink(path_.c_str());
  }

  const std::string& path() const { return path_; }
  bool ToStandardOutput() const { return path_ == "-"; }

  bool Open() {
    if (ToStandardOutput()) return true;
    fd_ = platform::UniqueFd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    made_ = fd_.IsOpen();
    if (!made_ && errno == EEXIST) fd_ = platform::UniqueFd(::open(path_.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd_.IsOpen()) return Refuse(path_, platform::ErrorText(errno));
    return true;
  }

  bool Write(const std::string& text) {
    if (ToStandardOutput()) {
      std::cout << text;
      return true;
    }
    made_ = false;
    // What the file held goes only now, when what replaces it is ready.
    struct stat info {};
    if (::fstat(fd_.fd(), &info) == 0 && S_ISREG(info.st_mode) && ::ftruncate(fd_.fd(), 0) != 0) {
      return Refuse(path_, platform::ErrorText(errno));
    }
    const platform::FdTransfer written =
        platform::WriteAll(fd_.fd(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    const int error = written.error != 0 ? written.error : fd_.Close();
    if (error != 0) return Refuse(path_, platform::ErrorText(error));
    return true;
  }

 private:
  std::string path_;
  platform::UniqueFd fd_;
  bool made_ = false;
};

// All of a log, or why not.
bool ReadLog(const std::string& file, std::string& text) {
  platform::UniqueFd own;
  int fd = STDIN_FILENO;
  if (file != "-") {
    own = platform::UniqueFd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!own.IsOpen()) return Refuse(file, platform::ErrorText(errno));
    fd = own.fd();
  }
  std::uint8_t buffer[65536];
  for (;;) {
    const platform::FdTransfer got = platform::ReadSome(fd, buffer);
    if (got.error != 0) return Refuse(file == "-" ? "standard input" : file, platform::ErrorText(got.error));
    if (got.bytes == 0) return true;
    text.append(reinterpret_cast<const char*>(buffer), got.bytes);
  }
}

struct Run {
  std::int64_t rounds = 1'000'000;
  std::uint64_t seed = 1;
  std::optional<Output> svg;
  std::optional<Output> html;
  std::vector<std::string> logs;
  bool text = true;  // the table and the sums go to standard output
};

// What standard output took so far went out; else the run stops.
bool TextWritten() { return platform::StandardOutputWritten(kProgram); }

// Plays the table; its lines go out as they come, as a full run takes a
// while. Returns 0, 1 for a row outside its interval, or -1 when the run
// had to stop.
int Simulate(const Run& run, std::vector<odds::Row>& rows) {
  if (run.text) {
    std::cout << odds::ReportHeading(run.rounds, run.seed);
    if (!TextWritten()) return -1;
  }
  for (const odds::CasinoGame game : odds::kGames) {
    if (run.text) std::cout << odds::ReportGameHeading(game);
    for (const odds::GambleMode mode : odds::kModes) {
      for (const odds::Strategy strategy : odds::kStrategies) {
        odds::Tally tally;
        try {
          tally = odds::PlayRounds({game, mode, strategy, run.rounds, run.seed});
        } catch (const std::runtime_error& error) {
          std::cerr << kProgram << ": " << odds::GameTitle(game) << ", " << odds::ModeLogName(mode) << ", "
                    << odds::StrategyName(strategy) << ": " << error.what() << "\n";
          return -1;
        }
        rows.push_back(odds::MakeRow(game, mode, strategy, tally));
        if (run.text) {
          std::cout << odds::ReportLine(rows.back());
          if (!TextWritten()) return -1;
        }
      }
    }
  }
  if (run.text) std::cout << odds::ReportSummary(rows);
  for (const odds::Row& row : rows) {
    if (!row.AsTheRulesSay()) return 1;
  }
  return 0;
}

int Execute(Run& run, bool logs) {
  for (std::optional<Output>* output : {&run.svg, &run.html}) {
    if (*output && !(*output)->Open()) return 1;
  }
  odds::LogSummary summary;
  if (logs) {
    std::vector<std::string> texts(run.logs.size());
    bool all_read = true;
    for (std::size_t i = 0; i < run.logs.size(); ++i) all_read = ReadLog(run.logs[i], texts[i]) && all_read;
    if (!all_read) return 1;
    for (const std::string& text : texts) summary.Read(text);
    if (run.text) std::cout << odds::FormatLogSummary(summary, static_cast<int>(run.logs.size()));
  }

  int status = 0;
  std::vector<odds::Row> rows;
  // The page holds the odds as played; the log sums alone need no play.
  if (!logs || run.html) {
    if (logs && run.text) std::cout << "\n";
    status = Simulate(run, rows);
    if (status < 0) return 1;
  }
  if (run.svg && !run.svg->Write(odds::BalanceChart())) return 1;
  if (run.html) {
    odds::PageInput page;
    page.rounds = run.rounds;
    page.seed = run.seed;
    page.rows = &rows;
    page.version = CASKRO_VERSION;
    if (logs) {
      page.logs = &summary;
      page.log_names = run.logs;
    }
    if (!run.html->Write(odds::ReportPage(page))) return 1;
  }
  return status;
}

int Main(int argc, char** argv) {
  enum { kSvg = 256, kHtml };
  const option options[] = {
      {"rounds", required_argument, nullptr, 'r'}, {"seed", required_argument, nullptr, 's'},
      {"svg", required_argument, nullptr, kSvg},   {"html", required_argument, nullptr, kHtml},
      {"log", no_argument, nullptr, 'l'},          {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},      {nullptr, 0, nullptr, 0},
  };
  Run run;
  bool logs = false;
  std::string played_by;  // the option that asks for play, as written
  opterr = 0;
  optind = 1;
  for (;;) {
    int long_index = -1;
    const int letter = ::getopt_long(argc, argv, ":r:s:lhV", options, &long_index);
    if (letter == -1) break;
    // An option is named as it was written; a value given as the next
    // argument leaves it one further back.
    const bool separate_value = optarg != nullptr && optind >= 2 && optarg == argv[optind - 1];
    const std::string_view written = argv[std::max(optind - (separate_value ? 2 : 1), 1)];
    const std::string spelt =
        long_index >= 0 || written.starts_with("--")
            ? std::string(written.substr(0, written.find('=')))
            : std::string("-") + static_cast<char>(letter == '?' || letter == ':' ? optopt : letter);
    switch (letter) {
      case 'r': {
        std::int64_t rounds = 0;
        if (!ParseCount(optarg, 1, kMostRounds, rounds)) {
          return BadUsage("invalid round count '" + std::string(optarg) + "' for " + spelt + " (1 to " +
                          std::to_string(kMostRounds) + ")");
        }
        run.rounds = rounds;
        played_by = spelt;
        break;
      }
      case 's': {
        std::int64_t seed = 0;
        if (!ParseCount(optarg, 0, INT64_MAX, seed)) {
          return BadUsage("invalid seed '" + std::string(optarg) + "' for " + spelt + " (0 to " +
                          std::to_string(INT64_MAX) + ")");
        }
        run.seed = static_cast<std::uint64_t>(seed);
        played_by = spelt;
        break;
      }
      case kSvg:
      case kHtml: {
        std::optional<Output>& output = letter == kSvg ? run.svg : run.html;
        if (*optarg == '\0') return BadUsage("option '" + spelt + "' needs a file");
        if (output) return BadUsage("option '" + spelt + "' is given twice");
        output.emplace(optarg);
        break;
      }
      case 'l':
        logs = true;
        break;
      case 'h':
        Usage();
        return 0;
      case 'V':
        std::cout << kProgram << " " << CASKRO_VERSION << "\n";
        return 0;
      case ':':
        return BadUsage("option '" + spelt + "' needs a value");
      default:
        return BadUsage("unknown option '" + spelt + "'");
    }
  }
  std::vector<std::string> operands(argv + optind, argv + argc);
  if (run.svg && run.html && run.svg->ToStandardOutput() && run.html->ToStandardOutput()) {
    return BadUsage("only one of --svg and --html can go to standard output");
  }
  run.text = !(run.svg && run.svg->ToStandardOutput()) && !(run.html && run.html->ToStandardOutput());
  if (logs) {
    if (!played_by.empty() && !run.html) return BadUsage("--log takes " + played_by + " only with --html");
    if (operands.empty()) return BadUsage("--log needs at least one LOG");
    run.logs = std::move(operands);
  } else if (!operands.empty()) {
    return BadUsage("unexpected operand '" + operands.front() + "'");
  }
  return Execute(run, logs);
}

}  // namespace

int main(int argc, char** argv) { return platform::CloseStandardOutput(kProgram, Main(argc, argv)); }
