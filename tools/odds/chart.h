// The picture of the odds: a caller's balance over 1 to 100 bets, one panel
// per game on one shared scale, drawn from the rules' exact values: for each
// caller the expected balance as a line with its value at the end, and as
// an outline the range 95 of 100 such callers end in. Plain SVG.
#pragma once

#include <string>
#include <vector>

#include "odds/rules.h"

namespace odds {

// A caller's balance after rounds rounds of even-money bets of one unit:
// the expected value, and the range about 95% of callers end in.
struct BalanceRange {
  double expected = 0;
  double low = 0;
  double high = 0;
};
BalanceRange BalanceAfter(int rounds, double win_share);

inline constexpr int kChartRounds = 100;

// One game's panel as an <svg> element of its own, on the scale every
// panel shares, for a page that lays the panels out itself.
std::string BalancePanel(CasinoGame game);
// What the lines and outlines are: each drawn as a line of this colour,
// width and dashes ("" solid).
struct LegendItem {
  std::string text;
  std::string colour;
  double width = 1;
  std::string dashes;
};
std::vector<LegendItem> ChartLegend();
// What a bet is, that both modes have the same odds, what the lines and the
// outlines show and the house's side of it: one sentence an entry.
std::vector<std::string> ChartCaption();

// The whole SVG document: title, the three panels, legend and caption.
std::string BalanceChart();

}  // namespace odds
