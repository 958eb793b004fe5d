// caskro-odds: the house's odds, from the real games played in memory by a
// careful and a naive caller, next to the exact values of the rules; a
// picture of a caller's balance; and the sums of real calls from call logs.
#include <errno.h>
#include <getopt.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "odds/call_log.h"
#include "odds/chart.h"
#include "odds/report.h"
#include "odds/table.h"

#ifndef CASKRO_VERSION
#define CASKRO_VERSION "unknown"
#endif

namespace {

constexpr int kUsageExitStatus = 64;
constexpr const char* kSynopsis = "caskro-odds [--rounds N] [--seed N] [--svg FILE] | --log FILE...";
constexpr std::int64_t kMostRounds = 10'000'000'000;

void Usage() {
  std::cout << "Usage: caskro-odds [--rounds N] [--seed N] [--svg FILE]\n"
               "       caskro-odds --log FILE...\n"
               "The house's odds in the casino door: each game, in each gamble mode, played by a careful\n"
               "and a naive caller on the real game code, next to the exact values of the rules.\n"
               "\n"
               "  -r, --rounds N   rounds for each game, mode and strategy (default 1000000)\n"
               "  -s, --seed N     the seed of the draws (default 1); the same seed plays the same rounds\n"
               "      --svg FILE   also draw a caller's balance over 1 to 100 rounds into FILE\n"
               "  -l, --log        sum up the games of the call logs FILE... (- for standard input)\n"
               "  -h, --help       show this help and exit\n"
               "  -V, --version    show the version and exit\n"
               "\n"
               "Exit status: 0 when every exact value lies within its interval, 1 when one does not\n"
               "or a file cannot be read or written, 64 for a bad command line.\n";
}

int BadUsage(const std::string& error) {
  std::cerr << "caskro-odds: " << error << "; usage: " << kSynopsis << " (see caskro-odds --help)\n";
  return kUsageExitStatus;
}

bool ParseCount(const char* text, std::int64_t low, std::int64_t high, std::int64_t& value) {
  const std::string_view view(text);
  if (view.empty() || view.front() < '0' || view.front() > '9') return false;
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  return error == std::errc() && end == view.data() + view.size() && value >= low && value <= high;
}

int Simulate(std::int64_t rounds, std::uint64_t seed, const std::string& svg_file) {
  std::cout << odds::ReportHeading(rounds, seed) << std::flush;
  std::vector<odds::Row> rows;
  // Per game and strategy, both modes together, for the picture.
  odds::Tally pooled[std::size(odds::kGames)][std::size(odds::kStrategies)];
  for (std::size_t g = 0; g < std::size(odds::kGames); ++g) {
    for (const odds::GambleMode mode : odds::kModes) {
      for (std::size_t s = 0; s < std::size(odds::kStrategies); ++s) {
        const odds::CasinoGame game = odds::kGames[g];
        const odds::Strategy strategy = odds::kStrategies[s];
        odds::Tally tally;
        try {
          tally = odds::PlayRounds({game, mode, strategy, rounds, seed});
        } catch (const std::runtime_error& error) {
          std::cerr << "caskro-odds: " << odds::GameTitle(game) << ", " << odds::ModeLogName(mode) << ", "
                    << odds::StrategyName(strategy) << ": " << error.what() << "\n";
          return 1;
        }
        rows.push_back(odds::MakeRow(game, mode, strategy, tally));
        pooled[g][s].Add(tally);
        std::cout << odds::ReportLine(rows.back()) << std::flush;
      }
    }
  }
  std::cout << odds::ReportSummary(rows);

  int status = 0;
  for (const odds::Row& row : rows) {
    if (!row.AsTheRulesSay()) status = 1;
  }
  if (!svg_file.empty()) {
    std::vector<odds::ChartSeries> series;
    for (std::size_t g = 0; g < std::size(odds::kGames); ++g) {
      for (std::size_t s = 0; s < std::size(odds::kStrategies); ++s) {
        const odds::Tally& tally = pooled[g][s];
        series.push_back({odds::kGames[g], odds::kStrategies[s],
                          static_cast<double>(tally.won) / static_cast<double>(tally.rounds)});
      }
    }
    std::ofstream out(svg_file, std::ios::binary | std::ios::trunc);
    out << odds::BalanceChart(series);
    out.close();
    if (!out) {
      std::cerr << "caskro-odds: " << svg_file << ": cannot write the picture\n";
      return 1;
    }
  }
  return status;
}

int SumLogs(const std::vector<std::string>& files) {
  odds::LogSummary summary;
  int status = 0;
  for (const std::string& file : files) {
    std::string text;
    if (file == "-") {
      text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
      std::ifstream in(file, std::ios::binary);
      if (!in) {
        std::cerr << "caskro-odds: " << file << ": " << std::strerror(errno) << "\n";
        status = 1;
        continue;
      }
      std::ostringstream contents;
      contents << in.rdbuf();
      text = contents.str();
    }
    summary.Read(text);
  }
  std::cout << odds::FormatLogSummary(summary, static_cast<int>(files.size()));
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  enum { kSvg = 256 };
  const option options[] = {
      {"rounds", required_argument, nullptr, 'r'}, {"seed", required_argument, nullptr, 's'},
      {"svg", required_argument, nullptr, kSvg},   {"log", no_argument, nullptr, 'l'},
      {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  std::int64_t rounds = 1'000'000;
  std::int64_t seed = 1;
  std::string svg_file;
  bool logs = false;
  bool simulation_option = false;
  opterr = 0;
  for (;;) {
    const int letter = ::getopt_long(argc, argv, ":r:s:lhV", options, nullptr);
    if (letter == -1) break;
    switch (letter) {
      case 'r':
        if (!ParseCount(optarg, 1, kMostRounds, rounds)) {
          return BadUsage("invalid round count '" + std::string(optarg) + "' (1 to " +
                          std::to_string(kMostRounds) + ")");
        }
        simulation_option = true;
        break;
      case 's':
        if (!ParseCount(optarg, 0, INT64_MAX, seed)) return BadUsage("invalid seed '" + std::string(optarg) + "'");
        simulation_option = true;
        break;
      case kSvg:
        if (*optarg == '\0') return BadUsage("option '--svg' needs a file");
        svg_file = optarg;
        simulation_option = true;
        break;
      case 'l':
        logs = true;
        break;
      case 'h':
        Usage();
        return 0;
      case 'V':
        std::cout << "caskro-odds " << CASKRO_VERSION << "\n";
        return 0;
      case ':':
        return BadUsage("option '" + std::string(argv[optind - 1]) + "' needs a value");
      default:
        return BadUsage("unknown option '" +
                        (optopt != 0 && optopt < 256 ? std::string("-") + static_cast<char>(optopt)
                                                     : std::string(argv[optind - 1])) +
                        "'");
    }
  }
  std::vector<std::string> operands(argv + optind, argv + argc);
  if (logs) {
    if (simulation_option) return BadUsage("--log takes no --rounds, --seed or --svg");
    if (operands.empty()) return BadUsage("--log needs at least one FILE");
    return SumLogs(operands);
  }
  if (!operands.empty()) return BadUsage("unexpected operand '" + operands.front() + "'");
  return Simulate(rounds, static_cast<std::uint64_t>(seed), svg_file);
}
