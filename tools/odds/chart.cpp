#include "odds/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace odds {
namespace {

constexpr double kWidth = 1020;
constexpr double kHeight = 480;
constexpr double kPanelWidth = 260;
constexpr double kPanelHeight = 280;
constexpr double kPanelTop = 70;
constexpr double kFirstPanelLeft = 80;
constexpr double kPanelGap = 70;

const char* Colour(Strategy strategy) { return strategy == Strategy::kCareful ? "#1f5fa8" : "#c0392b"; }

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Text(double x, double y, std::string_view text, std::string_view attributes = "") {
  return "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\"" + (attributes.empty() ? "" : " ") +
         std::string(attributes) + ">" + Escaped(text) + "</text>\n";
}

std::string Line(double x1, double y1, double x2, double y2, std::string_view attributes) {
  return "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) + "\" y2=\"" + Number(y2) +
         "\" " + std::string(attributes) + "/>\n";
}

// Ticks at 1, 2 or 5 times a power of ten, about five of them.
double TickStep(double span) {
  const double rough = span / 5;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= rough) return factor * power;
  }
  return 10 * power;
}

std::string FormatTick(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", std::abs(value) < 1e-9 ? 0.0 : value);
  return text;
}

// One game's panel: axes, ticks, break-even line, and the bands and lines
// of its strategies.
std::string Panel(double left, CasinoGame game, const std::vector<ChartSeries>& series) {
  std::vector<const ChartSeries*> mine;
  double lowest = 0;
  double highest = 0;
  for (const ChartSeries& one : series) {
    if (one.game != game) continue;
    mine.push_back(&one);
    for (int n = 1; n <= kChartRounds; ++n) {
      const BalanceRange range = BalanceAfter(n, one.win_share);
      lowest = std::min(lowest, range.low);
      highest = std::max(highest, range.high);
    }
  }
  const double step = TickStep(std::max(highest - lowest, 1.0));
  lowest = std::floor(lowest / step) * step;
  highest = std::ceil(highest / step) * step;
  if (highest <= lowest) highest = lowest + step;

  const double top = kPanelTop;
  const double bottom = kPanelTop + kPanelHeight;
  const auto x_at = [&](double rounds) { return left + rounds / kChartRounds * kPanelWidth; };
  const auto y_at = [&](double balance) { return bottom - (balance - lowest) / (highest - lowest) * kPanelHeight; };

  std::string svg = "<g class=\"panel\">\n";
  svg += Text(left + kPanelWidth / 2, top - 12, GameTitle(game), "text-anchor=\"middle\" font-weight=\"bold\"");
  svg += "<rect x=\"" + Number(left) + "\" y=\"" + Number(top) + "\" width=\"" + Number(kPanelWidth) +
         "\" height=\"" + Number(kPanelHeight) + "\" fill=\"none\" stroke=\"#444\"/>\n";
  for (double tick = lowest; tick <= highest + step / 2; tick += step) {
    svg += Line(left - 4, y_at(tick), left, y_at(tick), "stroke=\"#444\"");
    svg += Line(left, y_at(tick), left + kPanelWidth, y_at(tick), "stroke=\"#ddd\"");
    svg += Text(left - 7, y_at(tick) + 4, FormatTick(tick), "text-anchor=\"end\" font-size=\"11\"");
  }
  for (int tick = 0; tick <= kChartRounds; tick += 25) {
    svg += Line(x_at(tick), bottom, x_at(tick), bottom + 4, "stroke=\"#444\"");
    svg += Text(x_at(tick), bottom + 17, std::to_string(tick), "text-anchor=\"middle\" font-size=\"11\"");
  }
  svg += Line(left, y_at(0), left + kPanelWidth, y_at(0), "stroke=\"#000\" stroke-dasharray=\"4 3\"");
  svg += Text(left + kPanelWidth / 2, bottom + 36, "rounds played", "text-anchor=\"middle\" font-size=\"12\"");
  svg += Text(left - 48, (top + bottom) / 2, "caller's balance, in bets",
              "text-anchor=\"middle\" font-size=\"12\" transform=\"rotate(-90 " + Number(left - 48) + " " +
                  Number((top + bottom) / 2) + ")\"");

  for (const ChartSeries* one : mine) {
    std::string band;
    std::string line;
    for (int n = 1; n <= kChartRounds; ++n) {
      const BalanceRange range = BalanceAfter(n, one->win_share);
      band += Number(x_at(n)) + "," + Number(y_at(range.high)) + " ";
      line += Number(x_at(n)) + "," + Number(y_at(range.expected)) + " ";
    }
    for (int n = kChartRounds; n >= 1; --n) {
      band += Number(x_at(n)) + "," + Number(y_at(BalanceAfter(n, one->win_share).low)) + " ";
    }
    const std::string colour = Colour(one->strategy);
    svg += "<polygon points=\"" + band + "\" fill=\"" + colour + "\" fill-opacity=\"0.18\" stroke=\"none\"/>\n";
    svg += "<polyline points=\"" + line + "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"2\"/>\n";
  }
  return svg + "</g>\n";
}

std::string Legend(double top) {
  std::string svg = "<g class=\"legend\" font-size=\"12\">\n";
  const double x = kFirstPanelLeft;
  double y = top;
  for (const Strategy strategy : kStrategies) {
    const std::string name(StrategyName(strategy));
    svg += "<rect x=\"" + Number(x) + "\" y=\"" + Number(y - 9) + "\" width=\"26\" height=\"12\" fill=\"" +
           Colour(strategy) + "\" fill-opacity=\"0.18\"/>\n";
    svg += Line(x, y - 3, x + 26, y - 3, std::string("stroke=\"") + Colour(strategy) + "\" stroke-width=\"2\"");
    svg += Text(x + 34, y + 1,
                name + (strategy == Strategy::kCareful ? " caller (plays the best the rules allow)"
                                                       : " caller (plays by habit)") +
                    ": the line is the expected balance, the band where about 95 of 100 such callers end");
    y += 20;
  }
  svg += Line(x, y - 3, x + 26, y - 3, "stroke=\"#000\" stroke-dasharray=\"4 3\"");
  svg += Text(x + 34, y + 1, "break-even: above it the caller has won what the house has lost");
  return svg + "</g>\n";
}

}  // namespace

BalanceRange BalanceAfter(int rounds, double win_share) {
  const double p = std::clamp(win_share, 0.0, 1.0);
  BalanceRange range;
  range.expected = rounds * (2 * p - 1);
  // Each round moves the balance by +1 or -1: a variance of 4 p (1 - p).
  // The band is the expected value give or take 1.96 standard deviations,
  // within the balances that can be reached at all.
  const double spread = 1.96 * 2 * std::sqrt(rounds * p * (1 - p));
  range.low = std::max(-static_cast<double>(rounds), range.expected - spread);
  range.high = std::min(static_cast<double>(rounds), range.expected + spread);
  return range;
}

std::string BalanceChart(const std::vector<ChartSeries>& series) {
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + Number(kWidth) + "\" height=\"" +
         Number(kHeight) + "\" viewBox=\"0 0 " + Number(kWidth) + " " + Number(kHeight) +
         "\" font-family=\"sans-serif\">\n";
  svg += "<title>caskro-odds: a caller's balance over 1 to 100 rounds</title>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  svg += Text(kWidth / 2, 28, "A caller's balance over 1 to 100 rounds of even-money bets, in bets",
              "text-anchor=\"middle\" font-size=\"16\" font-weight=\"bold\"");
  double left = kFirstPanelLeft;
  for (const CasinoGame game : kGames) {
    svg += Panel(left, game, series);
    left += kPanelWidth + kPanelGap;
  }
  svg += Legend(kPanelTop + kPanelHeight + 64);
  return svg + "</svg>\n";
}

}  // namespace odds
