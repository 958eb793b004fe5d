// The picture of the odds: a caller's balance over 1 to 100 rounds, one
// panel per game, for each strategy the expected balance as a line and the
// range 95 of 100 callers end in as a band around it. Plain SVG.
#pragma once

#include <string>
#include <vector>

#include "odds/rules.h"

namespace odds {

struct ChartSeries {
  CasinoGame game = CasinoGame::kHighLow;
  Strategy strategy = Strategy::kCareful;
  double win_share = 0;  // the chance a round is won
};

// A caller's balance after rounds rounds of even-money bets of one unit:
// the expected value, and the range about 95% of callers end in.
struct BalanceRange {
  double expected = 0;
  double low = 0;
  double high = 0;
};
BalanceRange BalanceAfter(int rounds, double win_share);

inline constexpr int kChartRounds = 100;

// The whole SVG document.
std::string BalanceChart(const std::vector<ChartSeries>& series);

}  // namespace odds
