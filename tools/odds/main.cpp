#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "odds/report.h"
#include "odds/table.h"

int main(int argc, char** argv) {
  const std::int64_t rounds = argc > 1 ? std::atoll(argv[1]) : 10000;
  std::vector<odds::Row> rows;
  std::cout << odds::ReportHeading(rounds, 1);
  for (const auto game : odds::kGames) {
    for (const auto mode : odds::kModes) {
      for (const auto strategy : odds::kStrategies) {
        const auto start = std::chrono::steady_clock::now();
        odds::TableSetup setup{game, mode, strategy, rounds, 1};
        const odds::Tally tally = odds::PlayRounds(setup);
        rows.push_back(odds::MakeRow(game, mode, strategy, tally));
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::cout << odds::ReportLine(rows.back()) << std::flush;
        std::cerr << s * 1e6 / rounds << " us/round\n";
      }
    }
  }
  std::cout << odds::ReportSummary(rows);
}
