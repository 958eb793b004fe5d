// What the rounds of the table came to, next to the rules' exact values: the
// caller's win share and net change per unit bet, each with its 95%
// interval, and the house's side of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "odds/rules.h"
#include "odds/table.h"

namespace odds {

struct Interval {
  double low = 0;
  double high = 0;
  bool Holds(double value) const { return value >= low && value <= high; }
};

// The Wilson score interval of a share of rounds. Every interval
// of the report is a 95% one for the table as a whole: all of them hold
// the exact values at once 95 times in 100, so one that does not is a fault.
Interval ShareInterval(double share, std::int64_t rounds);

struct Row {
  CasinoGame game = CasinoGame::kHighLow;
  GambleMode mode = GambleMode::kDownloadKBytes;
  Strategy strategy = Strategy::kCareful;
  std::int64_t rounds = 0;
  double win_share = 0;
  Interval win_interval;
  double exact_win_share = 0;
  // The caller's net change per unit bet; the house's is its negative.
  double caller_net = 0;
  Interval net_interval;
  double exact_caller_net = 0;

  // Both exact values lie within their intervals; otherwise the game did
  // not play by its rules.
  bool AsTheRulesSay() const { return win_interval.Holds(exact_win_share) && net_interval.Holds(exact_caller_net); }
};

Row MakeRow(CasinoGame game, GambleMode mode, Strategy strategy, const Tally& tally);

// The table's heading, one block per game, one line per row, and what the
// rows say; every line fits 80 columns.
std::string ReportHeading(std::int64_t rounds, std::uint64_t seed);
std::string ReportGameHeading(CasinoGame game);
std::string ReportLine(const Row& row);
std::string ReportSummary(const std::vector<Row>& rows);

// Who a game favours, from the exact values, in the house's terms: "favours
// careful callers by 8 in 100 bets; naive callers lose 2 in 100 to the
// house".
std::string Verdict(CasinoGame game);
// The verdict of every game.
std::string FavourSummary();

}  // namespace odds
