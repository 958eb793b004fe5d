#include "odds/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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

std::string Fixed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}

std::string ModeTitle(GambleMode mode) { return mode == GambleMode::kDownloadKBytes ? "K-bytes" : "minutes"; }

std::string Pad(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

std::string Signed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.4f", value);
  // A value that rounds to nothing has no sign worth showing.
  if (std::string(text) == "-0.0000") return "+0.0000";
  return text;
}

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
  std::string text = "caskro-odds: " + std::to_string(rounds) +
                     " rounds for each game, mode and strategy, each bet " + std::to_string(kStake) +
                     ", seed " + std::to_string(seed) + "\n";
  text += "Net changes are per unit bet; the caller's gain is the house's loss.\n\n";
  text += Pad("game", 14) + Pad("mode", 9) + Pad("strategy", 10) + Pad("win share", 11) + Pad("95% interval", 19) +
          Pad("exact", 9) + Pad("caller net", 12) + Pad("95% interval", 21) + Pad("exact", 9) + Pad("house net", 11) +
          Pad("exact", 9) + "check\n";
  return text;
}

std::string ReportLine(const Row& row) {
  return Pad(std::string(GameTitle(row.game)), 14) + Pad(ModeTitle(row.mode), 9) +
         Pad(std::string(StrategyName(row.strategy)), 10) + Pad(Fixed(row.win_share), 11) +
         Pad("[" + Fixed(row.win_interval.low) + ", " + Fixed(row.win_interval.high) + "]", 19) +
         Pad(Fixed(row.exact_win_share), 9) + Pad(Signed(row.caller_net), 12) +
         Pad("[" + Signed(row.net_interval.low) + ", " + Signed(row.net_interval.high) + "]", 21) +
         Pad(Signed(row.exact_caller_net), 9) + Pad(Signed(-row.caller_net), 11) +
         Pad(Signed(-row.exact_caller_net), 9) + (row.AsTheRulesSay() ? "ok" : "OUTSIDE") + "\n";
}

std::string ReportSummary(const std::vector<Row>& rows) {
  std::string text = "\n";
  int outside = 0;
  for (const Row& row : rows) {
    if (!row.AsTheRulesSay()) ++outside;
  }
  if (outside == 0) {
    text += "Every exact value lies within its 95% interval: the games play by their rules.\n";
  } else {
    text += std::to_string(outside) + " of " + std::to_string(rows.size()) +
            " rows have an exact value outside its 95% interval (OUTSIDE above). Chance alone puts about one\n"
            "row in twenty there; one that stays outside with more rounds or another --seed is a fault in\n"
            "the game code.\n";
  }
  text += "\nThe strategies:\n";
  for (const CasinoGame game : kGames) {
    for (const Strategy strategy : kStrategies) {
      text += "  " + Pad(std::string(GameTitle(game)), 14) + Pad(std::string(StrategyName(strategy)), 10) +
              std::string(StrategyDescription(game, strategy)) + "\n";
    }
  }
  return text + "\n" + FavourSummary();
}

std::string FavourSummary() {
  std::string text = "Who the games favour, by the rules (net change per unit bet):\n";
  for (const CasinoGame game : kGames) {
    const double careful = 2 * ExactWinShare(game, Strategy::kCareful) - 1;
    const double naive = 2 * ExactWinShare(game, Strategy::kNaive) - 1;
    text += "  " + Pad(std::string(GameTitle(game)), 14);
    text += careful > 0 ? "favours a careful caller: " + Signed(careful) + " for the caller, " + Signed(-careful) +
                              " for the house"
                        : "favours the house even against a careful caller: " + Signed(-careful) +
                              " for the house";
    text += "; a naive caller " + Signed(naive) + "\n";
  }
  return text;
}

}  // namespace odds
