#include "odds/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "odds/format.h"

namespace odds {
namespace {

// The intervals of a table hold together: each is taken at 1 - 0.05 / 24,
// for the win share and the net change of all twelve rows, so that an exact
// value outside one is a fault rather than the one row in twenty that
// chance puts outside a single 95% interval.
constexpr int kIntervalsPerTable = 2 * std::size(kGames) * std::size(kModes) * std::size(kStrategies);

double TableZ() {
  const double tail = 0.05 / kIntervalsPerTable;
  double low = 0;
  double high = 10;
  for (int step = 0; step < 100; ++step) {
    const double mid = (low + high) / 2;
    if (std::erfc(mid / std::sqrt(2.0)) > tail) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return (low + high) / 2;
}

const double kTableZ = TableZ();

// The columns of a row: what it is, the win share in % as seen, its
// interval and exact value, the same for the house's gain per 100 bets,
// and the check.
constexpr std::size_t kColumns[] = {17, 6, 14, 7, 7, 15, 7};

std::string Columns(const std::string (&cells)[8]) {
  std::string line;
  for (std::size_t i = 0; i < std::size(kColumns); ++i) line += Pad(cells[i], kColumns[i]);
  line += cells[7];
  while (line.ends_with(' ')) line.pop_back();
  return line + "\n";
}

std::string Range(double low, double high, bool sign) {
  return sign ? SignedFixed(low, 2) + ".." + SignedFixed(high, 2) : Fixed(low, 2) + ".." + Fixed(high, 2);
}

}  // namespace

Interval ShareInterval(double share, std::int64_t rounds) {
  if (rounds <= 0) return {0, 1};
  const double n = static_cast<double>(rounds);
  const double p = std::clamp(share, 0.0, 1.0);
  const double z2 = kTableZ * kTableZ;
  const double centre = (p + z2 / (2 * n)) / (1 + z2 / n);
  const double half = kTableZ * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n)) / (1 + z2 / n);
  return {centre - half, centre + half};
}

Row MakeRow(CasinoGame game, GambleMode mode, Strategy strategy, const Tally& tally) {
  Row row;
  row.game = game;
  row.mode = mode;
  row.strategy = strategy;
  row.rounds = tally.rounds;
  const double n = static_cast<double>(std::max<std::int64_t>(tally.rounds, 1));
  row.win_share = static_cast<double>(tally.won) / n;
  row.win_interval = ShareInterval(row.win_share, tally.rounds);
  row.exact_win_share = ExactWinShare(game, strategy);
  row.caller_net = tally.staked != 0 ? tally.caller_gain / tally.staked : 0.0;
  // A round moves at most its bet either way, so (net + 1) / 2 is a share
  // like the win share, and no variable within those bounds spreads more:
  // its interval, taken back, holds the net, even for a few rounds.
  const Interval moved = ShareInterval((row.caller_net + 1) / 2, tally.rounds);
  row.net_interval = {2 * moved.low - 1, 2 * moved.high - 1};
  row.exact_caller_net = 2 * row.exact_win_share - 1;
  return row;
}

std::string ReportHeading(std::int64_t rounds, std::uint64_t seed) {
  std::string text = Wrap("caskro-odds: " + std::to_string(rounds) + " rounds for each game, mode and strategy, each bet " +
                          std::to_string(kStake) + ", seed " + std::to_string(seed));
  text += Wrap("For each: the share of rounds the caller won, in %, and the house's gain per 100 bets (negative: "
               "its loss), as seen with its 95% interval and exact by the rules.");
  return text;
}

std::string ReportGameHeading(CasinoGame game) {
  const std::size_t house_at = kColumns[1] + kColumns[2] + kColumns[3];
  std::string heading(1, '\n');
  heading += Pad(std::string(GameTitle(game)), kColumns[0]) + Pad("won by the caller, %", house_at) +
             "house's gain per 100 bets\n" +
             Columns({"", "seen", "95% interval", "exact", "seen", "95% interval", "exact", "check"});
  return heading;
}

std::string ReportLine(const Row& row) {
  const Interval house = {-row.net_interval.high, -row.net_interval.low};
  return Columns({ModeTitle(row.mode) + " " + std::string(StrategyName(row.strategy)), Fixed(100 * row.win_share, 2),
                  Range(100 * row.win_interval.low, 100 * row.win_interval.high, false),
                  Fixed(100 * row.exact_win_share, 2), SignedFixed(-100 * row.caller_net, 2),
                  Range(100 * house.low, 100 * house.high, true), SignedFixed(-100 * row.exact_caller_net, 2),
                  row.AsTheRulesSay() ? "ok" : "OUTSIDE"});
}

std::string ReportSummary(const std::vector<Row>& rows) {
  std::string text = "\n";
  int outside = 0;
  for (const Row& row : rows) {
    if (!row.AsTheRulesSay()) ++outside;
  }
  if (outside == 0) {
    text += Wrap("Every exact value lies within its 95% interval: the games play by their rules.");
  } else {
    text += Wrap(std::to_string(outside) + " of " + std::to_string(rows.size()) +
                 " rows have an exact value outside its 95% interval (OUTSIDE above). Chance alone puts about one "
                 "table in twenty there; a row that stays outside with more rounds or another --seed is a fault in "
                 "the game code.");
  }
  text += "\nThe callers:\n";
  for (const CasinoGame game : kGames) {
    for (const Strategy strategy : kStrategies) {
      text += Wrap("  " + std::string(GameTitle(game)) + ", " + std::string(StrategyName(strategy)) + ": " +
                       std::string(StrategyDescription(game, strategy)),
                   kTextWidth, "      ");
    }
  }
  return text + "\n" + FavourSummary();
}

std::string Verdict(CasinoGame game) {
  const auto in_100 = [](double net) { return std::to_string(static_cast<int>(std::lround(std::abs(100 * net)))); };
  const double careful = 2 * ExactWinShare(game, Strategy::kCareful) - 1;
  const double naive = 2 * ExactWinShare(game, Strategy::kNaive) - 1;
  if (careful > 0) {
    return "favours careful callers by " + in_100(careful) + " in 100 bets; " +
           (naive < 0 ? "naive callers lose " + in_100(naive) + " in 100 to the house"
                      : "naive callers win " + in_100(naive) + " in 100 from the house");
  }
  return "favours the house by " + in_100(careful) + " in 100 bets even against careful callers, and by " +
         in_100(naive) + " against naive ones";
}

std::string FavourSummary() {
  std::string text = "Who the games favour, by the rules:\n";
  for (const CasinoGame game : kGames) {
    text += Wrap("  " + std::string(GameTitle(game)) + " " + Verdict(game) + ".", kTextWidth, "    ");
  }
  return text;
}

}  // namespace odds
