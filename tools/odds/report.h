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

// The table's heading, one line per row, and what the rows say.
std::string ReportHeading(std::int64_t rounds, std::uint64_t seed);
std::string ReportLine(const Row& row);
std::string ReportSummary(const std::vector<Row>& rows);
// Which games favour a careful caller, from the exact values alone.
std::string FavourSummary();

// "+0.0800", "-0.0200": signed, four decimals.
std::string Signed(double value);

}  // namespace odds
