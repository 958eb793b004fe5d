#include "odds/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "odds/format.h"

namespace odds {
namespace {

// One panel: the axis and its title on the left, the plot, and room on the
// right for the lines' end values.
constexpr double kPanelWidth = 360;
constexpr double kPanelHeight = 372;
constexpr double kPlotLeft = 62;
constexpr double kPlotRight = 256;
constexpr double kPlotTop = 32;
constexpr double kPlotBottom = 332;
constexpr double kLabelGap = 13;  // the least room between two end values

constexpr double kDocumentWidth = 1100;
constexpr double kPanelsTop = 48;
constexpr double kLegendHeight = 44;

struct Style {
  const char* colour;
  const char* outline_dashes;
};

Style StyleOf(Strategy strategy) {
  return strategy == Strategy::kCareful ? Style{"#1f5fa8", "7 4"} : Style{"#b03a2e", "1.5 3"};
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string Text(double x, double y, std::string_view text, std::string_view attributes = "") {
  return "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\"" + (attributes.empty() ? "" : " ") +
         std::string(attributes) + ">" + MarkupEscaped(text) + "</text>\n";
}

std::string Line(double x1, double y1, double x2, double y2, std::string_view attributes) {
  return "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) + "\" y2=\"" + Number(y2) +
         "\" " + std::string(attributes) + "/>\n";
}

// Ticks at 1, 2 or 5 times a power of ten, a dozen or so: close enough to
// read an edge of a few bets against break-even.
double TickStep(double span) {
  const double rough = span / 14;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= rough) return factor * power;
  }
  return 10 * power;
}

std::string FormatTick(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%+g", std::abs(value) < 1e-9 ? 0.0 : value);
  return std::string(text) == "+0" ? "0" : text;
}

// The one scale of every panel: all lines and outlines of all games fit.
struct Scale {
  double lowest = 0;
  double highest = 0;
  double step = 1;

  double Y(double balance) const {
    return kPlotBottom - (balance - lowest) / (highest - lowest) * (kPlotBottom - kPlotTop);
  }
};

Scale SharedScale() {
  Scale scale;
  for (const CasinoGame game : kGames) {
    for (const Strategy strategy : kStrategies) {
      for (int n = 1; n <= kChartRounds; ++n) {
        const BalanceRange range = BalanceAfter(n, ExactWinShare(game, strategy));
        scale.lowest = std::min(scale.lowest, range.low);
        scale.highest = std::max(scale.highest, range.high);
      }
    }
  }
  scale.step = TickStep(std::max(scale.highest - scale.lowest, 1.0));
  scale.lowest = std::floor(scale.lowest / scale.step) * scale.step;
  scale.highest = std::ceil(scale.highest / scale.step) * scale.step;
  return scale;
}

double X(double rounds) { return kPlotLeft + rounds / kChartRounds * (kPlotRight - kPlotLeft); }

std::string Points(double (*balance)(int, double), double win_share, const Scale& scale) {
  std::string points;
  for (int n = 0; n <= kChartRounds; ++n) {
    if (n > 0) points += ' ';
    points += Number(X(n)) + "," + Number(scale.Y(balance(n, win_share)));
  }
  return points;
}

// Readable over lines and outlines: the text has a white edge.
constexpr const char* kHalo = "paint-order=\"stroke\" stroke=\"#fff\" stroke-width=\"3\" stroke-linejoin=\"round\"";

// A game's panel, its contents in panel coordinates.
std::string PanelContents(CasinoGame game, const Scale& scale) {
  std::string svg = "<title>" + MarkupEscaped(GameTitle(game)) + ": a caller's balance over 1 to 100 bets</title>\n";
  svg += Text((kPlotLeft + kPlotRight) / 2, 20, GameTitle(game),
              "text-anchor=\"middle\" font-size=\"15\" font-weight=\"bold\"");
  svg += "<rect x=\"" + Number(kPlotLeft) + "\" y=\"" + Number(kPlotTop) + "\" width=\"" +
         Number(kPlotRight - kPlotLeft) + "\" height=\"" + Number(kPlotBottom - kPlotTop) +
         "\" fill=\"none\" stroke=\"#444\"/>\n";
  svg += "<g class=\"y-axis\" font-size=\"11\">\n";
  for (double tick = scale.lowest; tick <= scale.highest + scale.step / 2; tick += scale.step) {
    const double y = scale.Y(tick);
    svg += Line(kPlotLeft - 4, y, kPlotLeft, y, "stroke=\"#444\"");
    if (std::abs(tick) > scale.step / 2) svg += Line(kPlotLeft, y, kPlotRight, y, "stroke=\"#e4e4e4\"");
    svg += Text(kPlotLeft - 7, y + 4, FormatTick(tick), "text-anchor=\"end\"");
  }
  svg += "</g>\n<g class=\"x-axis\" font-size=\"11\">\n";
  for (int tick = 0; tick <= kChartRounds; tick += 25) {
    svg += Line(X(tick), kPlotBottom, X(tick), kPlotBottom + 4, "stroke=\"#444\"");
    svg += Text(X(tick), kPlotBottom + 17, std::to_string(tick), "text-anchor=\"middle\"");
  }
  svg += "</g>\n";
  svg += Text((kPlotLeft + kPlotRight) / 2, kPlotBottom + 34, "bets placed", "text-anchor=\"middle\" font-size=\"12\"");
  const double middle = (kPlotTop + kPlotBottom) / 2;
  svg += Text(14, middle, "caller's balance, in bets",
              "text-anchor=\"middle\" font-size=\"12\" transform=\"rotate(-90 14 " + Number(middle) + ")\"");
  svg += Line(kPlotLeft, scale.Y(0), kPlotRight, scale.Y(0),
              "class=\"break-even\" stroke=\"#000\" stroke-width=\"1\" stroke-dasharray=\"4 3\"");
  // Which side is whose, at a glance and without colour, in the corners
  // the lines leave free.
  svg += Text(kPlotLeft + 5, kPlotTop + 13, "\u25B2 caller ahead, house behind",
              std::string("class=\"side\" font-size=\"10\" fill=\"#444\" ") + kHalo);
  svg += Text(kPlotLeft + 5, kPlotBottom - 6, "\u25BC house ahead, caller behind",
              std::string("class=\"side\" font-size=\"10\" fill=\"#444\" ") + kHalo);

  // Outlines first, so the expected lines are drawn over them.
  double label_y[std::size(kStrategies)];
  for (std::size_t s = 0; s < std::size(kStrategies); ++s) {
    const Strategy strategy = kStrategies[s];
    const Style style = StyleOf(strategy);
    const double share = ExactWinShare(game, strategy);
    const std::string name(StrategyName(strategy));
    for (const auto bound : {+[](int n, double p) { return BalanceAfter(n, p).high; },
                             +[](int n, double p) { return BalanceAfter(n, p).low; }}) {
      svg += "<polyline class=\"outline " + name + "\" points=\"" + Points(bound, share, scale) +
             "\" fill=\"none\" stroke=\"" + style.colour + "\" stroke-width=\"1.2\" stroke-dasharray=\"" +
             style.outline_dashes + "\"/>\n";
    }
    label_y[s] = scale.Y(BalanceAfter(kChartRounds, share).expected) + 4;
  }
  // End values too close to read apart are moved apart, each half the way.
  if (std::abs(label_y[0] - label_y[1]) < kLabelGap) {
    const double centre = (label_y[0] + label_y[1]) / 2;
    const double sign = label_y[0] <= label_y[1] ? 1 : -1;
    label_y[0] = centre - sign * kLabelGap / 2;
    label_y[1] = centre + sign * kLabelGap / 2;
  }
  for (std::size_t s = 0; s < std::size(kStrategies); ++s) {
    const Strategy strategy = kStrategies[s];
    const Style style = StyleOf(strategy);
    const double share = ExactWinShare(game, strategy);
    const std::string name(StrategyName(strategy));
    svg += "<polyline class=\"expected " + name + "\" points=\"" +
           Points(+[](int n, double p) { return BalanceAfter(n, p).expected; }, share, scale) +
           "\" fill=\"none\" stroke=\"" + style.colour + "\" stroke-width=\"2.5\"/>\n";
    svg += Text(kPlotRight + 6, label_y[s], name + " " + SignedFixed(BalanceAfter(kChartRounds, share).expected, 1),
                std::string("class=\"end-value ") + name + "\" font-size=\"12\" font-weight=\"bold\" fill=\"" +
                    style.colour + "\"");
  }
  return svg;
}

std::string PanelSvg(CasinoGame game, const Scale& scale, std::string_view attributes) {
  return "<svg class=\"panel\" " + std::string(attributes) + " viewBox=\"0 0 " + Number(kPanelWidth) + " " +
         Number(kPanelHeight) + "\" font-family=\"sans-serif\">\n" + PanelContents(game, scale) + "</svg>\n";
}

std::string LegendContents() {
  std::string svg;
  double x = 0;
  for (const LegendItem& item : ChartLegend()) {
    svg += Line(x, 12, x + 30, 12,
                "stroke=\"" + item.colour + "\" stroke-width=\"" + Number(item.width) + "\"" +
                    (item.dashes.empty() ? "" : " stroke-dasharray=\"" + item.dashes + "\""));
    svg += Text(x + 36, 16, item.text);
    // About the width of the text at this size.
    x += 36 + 6.6 * static_cast<double>(item.text.size()) + 22;
  }
  return svg;
}

constexpr double kLegendWidth = 920;

}  // namespace

BalanceRange BalanceAfter(int rounds, double win_share) {
  const double p = std::clamp(win_share, 0.0, 1.0);
  BalanceRange range;
  range.expected = rounds * (2 * p - 1);
  // Each round moves the balance by +1 or -1: a variance of 4 p (1 - p).
  // The range is the expected value give or take 1.96 standard deviations,
  // within the balances that can be reached at all.
  const double spread = 1.96 * 2 * std::sqrt(rounds * p * (1 - p));
  range.low = std::max(-static_cast<double>(rounds), range.expected - spread);
  range.high = std::min(static_cast<double>(rounds), range.expected + spread);
  return range;
}

std::string BalancePanel(CasinoGame game) {
  return PanelSvg(game, SharedScale(), "role=\"img\" aria-label=\"" + MarkupEscaped(GameTitle(game)) + "\"");
}

std::vector<LegendItem> ChartLegend() {
  std::vector<LegendItem> items;
  for (const Strategy strategy : kStrategies) {
    const Style style = StyleOf(strategy);
    const std::string name(StrategyName(strategy));
    items.push_back({name + " caller, expected", style.colour, 2.5, ""});
    items.push_back({"95 of 100 " + name + " callers", style.colour, 1.2, style.outline_dashes});
  }
  items.push_back({"break-even", "#000", 1, "4 3"});
  return items;
}

std::vector<std::string> ChartCaption() {
  return {
      "One bet is the stake of one round, in K-bytes or in minutes: every game pays even money, so a round "
      "moves the caller's balance one bet up or down.",
      "Both gamble modes, K-bytes and minutes, play the same games with the same odds.",
      "The solid lines are the expected balance by the rules, with its value after 100 bets at the end; the "
      "outlines (careful dashed, naive dotted) hold 95 of 100 such callers.",
      "The house's balance is the caller's turned over: above 0 the caller is ahead and the house behind by "
      "as much.",
  };
}

std::string BalanceChart() {
  const Scale scale = SharedScale();
  // SVG text does not wrap: the caption in lines of what fits.
  std::vector<std::string> caption_lines;
  for (const std::string& sentence : ChartCaption()) {
    const std::string wrapped = Wrap(sentence, 150);
    for (std::size_t at = 0; at < wrapped.size();) {
      const std::size_t end = wrapped.find('\n', at);
      caption_lines.push_back(wrapped.substr(at, end - at));
      at = end + 1;
    }
  }
  const double legend_top = kPanelsTop + kPanelHeight + 8;
  const double caption_top = legend_top + kLegendHeight;
  const double height = caption_top + 18.0 * static_cast<double>(caption_lines.size()) + 8;

  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + Number(kDocumentWidth) +
         "\" height=\"" + Number(height) + "\" viewBox=\"0 0 " + Number(kDocumentWidth) + " " + Number(height) +
         "\" font-family=\"sans-serif\">\n";
  svg += "<title>caskro-odds: who each game favours, a caller's balance over 1 to 100 bets</title>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  svg += Text(kDocumentWidth / 2, 28, "Who each game favours: a caller's balance over 1 to 100 bets, by the rules",
              "text-anchor=\"middle\" font-size=\"18\" font-weight=\"bold\"");
  double left = 10;
  for (const CasinoGame game : kGames) {
    svg += PanelSvg(game, scale,
                    "x=\"" + Number(left) + "\" y=\"" + Number(kPanelsTop) + "\" width=\"" + Number(kPanelWidth) +
                        "\" height=\"" + Number(kPanelHeight) + "\"");
    left += kPanelWidth;
  }
  svg += "<g class=\"legend\" font-size=\"12\" transform=\"translate(" + Number((kDocumentWidth - kLegendWidth) / 2) +
         " " + Number(legend_top) + ")\">\n" + LegendContents() + "</g>\n";
  svg += "<g class=\"caption\" font-size=\"12.5\">\n";
  double y = caption_top;
  for (const std::string& line : caption_lines) {
    svg += Text(24, y, line);
    y += 18;
  }
  return svg + "</g>\n</svg>\n";
}

}  // namespace odds
