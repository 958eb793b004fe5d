#include "odds/page.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

#include "odds/chart.h"
#include "odds/format.h"
#include "platform/cp437.h"

namespace odds {
namespace {

constexpr const char* kStyle = R"css(
body { font-family: system-ui, "DejaVu Sans", sans-serif; color: #111; background: #fff; line-height: 1.45;
       max-width: 1180px; margin: 0 auto; padding: 0 16px 32px; }
h1 { font-size: 1.6rem; margin: 24px 0 4px; }
h2 { font-size: 1.3rem; margin: 0 0 8px; border-bottom: 2px solid #333; }
h3 { font-size: 1.05rem; margin: 16px 0 4px; }
section { margin-top: 32px; }
.made { color: #444; margin: 0; }
.verdict { font-weight: bold; margin: 4px 0; }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; margin: 6px 0 12px; }
caption { text-align: left; font-weight: bold; padding: 2px 0; }
th, td { border-bottom: 1px solid #bbb; padding: 4px 10px; text-align: left; vertical-align: top; }
thead th { border-bottom: 2px solid #333; }
.number { text-align: right; font-variant-numeric: tabular-nums; }
td.number { white-space: nowrap; }
figure { margin: 0; }
.panels { display: flex; flex-wrap: wrap; gap: 8px; }
.panels svg { flex: 1 1 300px; max-width: 400px; height: auto; }
ul.legend { list-style: none; padding: 0; margin: 4px 0; display: flex; flex-wrap: wrap; gap: 4px 20px; }
ul.legend svg { vertical-align: middle; margin-right: 6px; }
.lists { display: flex; flex-wrap: wrap; gap: 0 32px; }
table.callers { min-width: 16em; }
@media (max-width: 600px) {
  body { padding: 0 8px 24px; }
  h1 { font-size: 1.3rem; }
  th, td { padding: 3px 5px; font-size: 0.85rem; }
}
@media print {
  body { max-width: none; padding: 0; font-size: 10pt; line-height: 1.3; }
  section { break-before: page; break-inside: avoid; margin-top: 0; }
  section:first-of-type { break-before: auto; }
  h3 { margin-top: 8px; }
  th, td { padding: 2px 8px; }
  .panels svg { flex: 1 1 30%; max-width: 33%; }
  details { display: none; }
}
)css";

std::string Escaped(std::string_view text) { return MarkupEscaped(text); }

// A caller's name as the page shows it: the board's code page as Unicode,
// control bytes as \xNN.
std::string NameText(std::string_view name) {
  std::string utf8;
  for (const char c : name) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 32 || byte == 127) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      utf8 += escape;
    } else {
      platform::AppendCp437AsUtf8(byte, utf8);
    }
  }
  return Escaped(utf8);
}

std::string Tag(std::string_view name, std::string_view text, std::string_view attributes = "") {
  return "<" + std::string(name) + (attributes.empty() ? "" : " ") + std::string(attributes) + ">" +
         std::string(text) + "</" + std::string(name) + ">";
}

std::string Cell(std::string_view text, bool number = false) {
  return Tag("td", text, number ? "class=\"number\"" : "");
}

std::string HeadRow(const std::vector<std::pair<std::string, bool>>& columns) {
  std::string row = "<tr>";
  for (const auto& [title, number] : columns) row += Tag("th", Escaped(title), number ? "class=\"number\" scope=\"col\"" : "scope=\"col\"");
  return row + "</tr>\n";
}

std::string Count(std::int64_t value) {
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > (digits[0] == '-' ? 1 : 0); at -= 3) {
    digits.insert(digits.begin() + at, ',');
  }
  return digits;
}

std::string Slug(CasinoGame game) { return std::string(GameLogName(game)); }

// ---------------------------------------------------------------------------
// The odds.

std::string OddsSection(const PageInput& input) {
  std::string html = "<section id=\"odds\">\n<h2>Who each game favours</h2>\n";
  html += "<p>" + Escaped(ChartCaption()[0]) + " " + Escaped(ChartCaption()[1]) +
          " The house's gain is the callers' loss: a negative gain is what the house gives away.</p>\n";
  const std::vector<Row>& rows = *input.rows;
  html += "<div class=\"games\">\n";
  for (const CasinoGame game : kGames) {
    html += "<div class=\"game\" id=\"game-" + Slug(game) + "\">\n" + Tag("h3", Escaped(GameTitle(game))) + "\n";
    html += Tag("p", Escaped(std::string(GameTitle(game)) + " " + Verdict(game) + "."), "class=\"verdict\"") + "\n";
    html += "<div class=\"scroll\"><table class=\"odds\">\n<caption>The house's gain per 100 bets</caption>\n<thead>" +
            HeadRow({{"caller", false},
                     {"by the rules", true},
                     {"as played", true},
                     {"rounds played", true},
                     {"as the rules say", false}}) +
            "</thead>\n<tbody>\n";
    for (const Strategy strategy : kStrategies) {
      std::int64_t played = 0;
      double caller_net = 0;
      bool as_the_rules_say = true;
      for (const Row& row : rows) {
        if (row.game != game || row.strategy != strategy) continue;
        played += row.rounds;
        caller_net += row.caller_net * static_cast<double>(row.rounds);
        as_the_rules_say = as_the_rules_say && row.AsTheRulesSay();
      }
      const double exact = 2 * ExactWinShare(game, strategy) - 1;
      html += "<tr class=\"" + std::string(StrategyName(strategy)) + "\">" +
              Tag("th", Escaped(StrategyName(strategy)), "scope=\"row\"") +
              Tag("td", SignedFixed(-100 * exact, 2), "class=\"number exact\"") +
              Tag("td", played > 0 ? SignedFixed(-100 * caller_net / static_cast<double>(played), 2) : "-",
                  "class=\"number played\"") +
              Cell(Count(played), true) +
              Cell(played == 0 ? "not played" : as_the_rules_say ? "yes" : "NO: outside its 95% interval") +
              "</tr>\n";
    }
    html += "</tbody>\n</table></div>\n</div>\n";
  }
  html += "</div>\n";
  int outside = 0;
  for (const Row& row : rows) {
    if (!row.AsTheRulesSay()) ++outside;
  }
  html += "<p class=\"check\">" +
          Escaped(outside == 0 ? "Played " + Count(input.rounds) + " rounds for each game, mode and caller (seed " +
                                     std::to_string(input.seed) +
                                     "): every figure as played lies within the 95% interval of its exact value, "
                                     "so the games play by their rules."
                               : std::to_string(outside) + " of " + std::to_string(rows.size()) +
                                     " figures as played lie outside the 95% interval of their exact value (seed " +
                                     std::to_string(input.seed) +
                                     "). Chance alone does that about once in twenty runs; one that stays outside "
                                     "with more rounds or another seed is a fault in the game code.") +
          "</p>\n";
  html += "<ul class=\"callers\">\n";
  for (const CasinoGame game : kGames) {
    for (const Strategy strategy : kStrategies) {
      html += Tag("li", Escaped(std::string(GameTitle(game)) + ", " + std::string(StrategyName(strategy)) + ": " +
                                std::string(StrategyDescription(game, strategy)) + ".")) +
              "\n";
    }
  }
  return html + "</ul>\n</section>\n";
}

std::string ChartSection() {
  std::string html = "<section id=\"chart\">\n<h2>A caller's balance over 100 bets</h2>\n<figure>\n<div class=\"panels\">\n";
  for (const CasinoGame game : kGames) html += BalancePanel(game);
  html += "</div>\n<ul class=\"legend\">\n";
  for (const LegendItem& item : ChartLegend()) {
    html += "<li><svg width=\"32\" height=\"10\" aria-hidden=\"true\"><line x1=\"0\" y1=\"5\" x2=\"32\" y2=\"5\" "
            "stroke=\"" + item.colour + "\" stroke-width=\"" + Fixed(item.width, 1) + "\"" +
            (item.dashes.empty() ? "" : " stroke-dasharray=\"" + item.dashes + "\"") + "/></svg>" +
            Escaped(item.text) + "</li>\n";
  }
  html += "</ul>\n<figcaption>\n";
  for (const std::string& sentence : ChartCaption()) html += Tag("p", Escaped(sentence)) + "\n";
  return html + "</figcaption>\n</figure>\n</section>\n";
}

// ---------------------------------------------------------------------------
// The logs.

std::string LogGamesSection(const PageInput& input) {
  const LogSummary& logs = *input.logs;
  std::string html = "<section id=\"log-games\">\n<h2>What the board's callers did</h2>\n";
  std::string names;
  for (const std::string& name : input.log_names) {
    names += (names.empty() ? "" : ", ") + (name == "-" ? std::string("standard input") : name);
  }
  html += "<p class=\"logs\">" +
          Escaped("From " + std::to_string(input.log_names.size()) +
                  (input.log_names.size() == 1 ? " call log (" : " call logs (") + names + "): " +
                  Count(logs.lines) + " lines, " + Count(logs.skipped) + " of them not read; " +
                  Count(logs.calls) + " calls; " + Count(logs.Rounds()) + " games.") +
          "</p>\n";
  html += "<p>" +
          Escaped("Per game and mode, what went to the house (stakes lost less stakes won) next to what the "
                  "rules give the house for the same bets, were every caller careful or naive. In K-bytes that "
                  "is download credit the callers gave up; a negative amount is credit or minutes the house gave "
                  "away.") +
          "</p>\n";
  html += "<div class=\"scroll\"><table class=\"log-games\">\n<thead>" +
          HeadRow({{"game", false},
                   {"mode", false},
                   {"rounds", true},
                   {"bet", true},
                   {"callers won", true},
                   {"to the house", true},
                   {"careful play", true},
                   {"naive play", true}}) +
          "</thead>\n<tbody>\n";
  for (std::size_t g = 0; g < std::size(kGames); ++g) {
    for (std::size_t m = 0; m < std::size(kModes); ++m) {
      const LogTally& tally = logs.games[g][m];
      html += "<tr data-game=\"" + Slug(kGames[g]) + "\" data-mode=\"" + std::string(ModeLogName(kModes[m])) + "\">" +
              Tag("th", Escaped(GameTitle(kGames[g])), "scope=\"row\"") + Cell(ModeTitle(kModes[m])) +
              Cell(Count(tally.rounds), true) + Cell(Count(std::llround(tally.staked)), true) +
              Cell(tally.rounds > 0 ? Fixed(100.0 * tally.won / tally.rounds, 1) + "%" : "-", true) +
              Cell(SignedWhole(tally.to_house), true) +
              Cell(SignedWhole(ExpectedToHouse(kGames[g], Strategy::kCareful, tally.staked)), true) +
              Cell(SignedWhole(ExpectedToHouse(kGames[g], Strategy::kNaive, tally.staked)), true) + "</tr>\n";
    }
  }
  html += "</tbody>\n<tfoot>\n";
  for (std::size_t m = 0; m < std::size(kModes); ++m) {
    const LogTally total = logs.Mode(m);
    double careful = 0;
    double naive = 0;
    for (std::size_t g = 0; g < std::size(kGames); ++g) {
      careful += ExpectedToHouse(kGames[g], Strategy::kCareful, logs.games[g][m].staked);
      naive += ExpectedToHouse(kGames[g], Strategy::kNaive, logs.games[g][m].staked);
    }
    html += "<tr data-game=\"all\" data-mode=\"" + std::string(ModeLogName(kModes[m])) + "\">" +
            Tag("th", "all games", "scope=\"row\"") + Cell(ModeTitle(kModes[m])) + Cell(Count(total.rounds), true) +
            Cell(Count(std::llround(total.staked)), true) +
            Cell(total.rounds > 0 ? Fixed(100.0 * total.won / total.rounds, 1) + "%" : "-", true) +
            Cell(SignedWhole(total.to_house), true) + Cell(SignedWhole(careful), true) +
            Cell(SignedWhole(naive), true) + "</tr>\n";
  }
  html += "</tfoot>\n</table></div>\n";
  const LogTally k = logs.Mode(0);
  const LogTally minutes = logs.Mode(1);
  const auto moved = [](double to_house) { return std::string(to_house >= 0 ? "gained" : "gave away"); };
  const std::string k_moved = moved(k.to_house);
  const std::string minutes_moved = moved(minutes.to_house);
  const std::string amount_k = Fixed(std::abs(k.to_house), 0) + " K-bytes";
  const std::string amount_minutes = Fixed(std::abs(minutes.to_house), 0) + " minutes";
  html += Tag("p",
              Escaped("In all, the house " +
                      (k_moved == minutes_moved ? k_moved + " " + amount_k + " and " + amount_minutes
                                                : k_moved + " " + amount_k + " and " + minutes_moved + " " +
                                                      amount_minutes) +
                      "."),
              "class=\"moved\"") +
          "\n";
  return html + "</section>\n";
}

// "2026-12-22" as a day, or nothing.
std::optional<std::chrono::sys_days> Day(std::string_view text) {
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto number = [&](std::size_t at, std::size_t length, auto& value) {
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + length, value);
    return error == std::errc() && end == text.data() + at + length;
  };
  if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day)) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days(date);
}

std::string DayText(std::chrono::sys_days day) {
  const std::chrono::year_month_day date(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

// Every day from the first to the last of the logs, with nothing for days
// without games; only the days with games when the span is too long to draw.
std::vector<std::pair<std::string, ToHouse>> Days(const LogSummary& logs) {
  constexpr int kLongestSpan = 400;
  std::vector<std::pair<std::string, ToHouse>> days;
  std::optional<std::chrono::sys_days> first;
  std::optional<std::chrono::sys_days> last;
  for (const auto& [text, amounts] : logs.by_day) {
    const auto day = Day(text);
    if (!day) continue;
    if (!first || *day < *first) first = day;
    if (!last || *day > *last) last = day;
  }
  if (first && (*last - *first).count() <= kLongestSpan) {
    for (std::chrono::sys_days day = *first; day <= *last; day += std::chrono::days(1)) {
      const auto found = logs.by_day.find(DayText(day));
      days.emplace_back(DayText(day), found == logs.by_day.end() ? ToHouse{} : found->second);
    }
    return days;
  }
  for (const auto& [text, amounts] : logs.by_day) days.emplace_back(text, amounts);
  return days;
}

// A bar a day: up for what went to the house, down for what it gave; each
// bar with its amount when there is room, each date below.
std::string DayBars(const std::vector<std::pair<std::string, ToHouse>>& days, std::size_t mode) {
  constexpr double kBar = 36;
  constexpr double kLeft = 40;  // room for the first date, which leans left
  constexpr double kTop = 8;
  constexpr double kHeight = 150;
  constexpr double kLeast = 360;
  const bool values = days.size() <= 40;
  const std::size_t every = std::max<std::size_t>(1, (days.size() + 15) / 16);  // at most 16 dates
  // The zero line where the largest bars up and down leave it, with room
  // for their amounts.
  double up = 0;
  double down = 0;
  for (const auto& [day, amounts] : days) {
    up = std::max(up, amounts[mode]);
    down = std::max(down, -amounts[mode]);
  }
  const double span = up + down > 0 ? up + down : 1;
  const double drawn = kHeight - 28;
  const double width = std::max(kLeast, kLeft + 8 + kBar * static_cast<double>(days.size()));
  const double zero = kTop + 14 + up / span * drawn;
  const double total_height = kTop + kHeight + 46;
  std::string svg = "<svg class=\"days\" width=\"" + Fixed(width, 0) + "\" height=\"" + Fixed(total_height, 0) +
                    "\" viewBox=\"0 0 " + Fixed(width, 0) + " " + Fixed(total_height, 0) +
                    "\" font-family=\"sans-serif\" font-size=\"11\" role=\"img\" aria-label=\"" +
                    ModeTitle(kModes[mode]) + " to the house per day\">\n";
  svg += "<line x1=\"" + Fixed(kLeft, 0) + "\" y1=\"" + Fixed(zero, 1) + "\" x2=\"" + Fixed(width - 8, 0) +
         "\" y2=\"" + Fixed(zero, 1) + "\" stroke=\"#000\"/>\n";
  for (std::size_t i = 0; i < days.size(); ++i) {
    const double amount = days[i].second[mode];
    const double x = kLeft + kBar * static_cast<double>(i);
    const double length = std::abs(amount) / span * drawn;
    const double y = amount >= 0 ? zero - length : zero;
    svg += "<g class=\"day\" data-day=\"" + days[i].first + "\" data-amount=\"" + SignedWhole(amount) + "\">";
    svg += "<title>" + days[i].first + ": " + SignedWhole(amount) + " " + ModeTitle(kModes[mode]) + "</title>";
    svg += "<rect x=\"" + Fixed(x + 4, 1) + "\" y=\"" + Fixed(y, 1) + "\" width=\"" + Fixed(kBar - 8, 1) +
           "\" height=\"" + Fixed(std::max(length, 0.5), 1) + "\" fill=\"" + (amount >= 0 ? "#555" : "#fff") +
           "\" stroke=\"#222\"/>";
    if (values) {
      const double label_y = amount >= 0 ? y - 3 : y + length + 11;
      svg += "<text x=\"" + Fixed(x + kBar / 2, 1) + "\" y=\"" + Fixed(label_y, 1) +
             "\" text-anchor=\"middle\">" + SignedWhole(amount) + "</text>";
    }
    if (i % every == 0) {
      svg += "<text x=\"" + Fixed(x + kBar / 2, 1) + "\" y=\"" + Fixed(kTop + kHeight + 14, 1) +
             "\" text-anchor=\"end\" transform=\"rotate(-45 " + Fixed(x + kBar / 2, 1) + " " +
             Fixed(kTop + kHeight + 14, 1) + ")\">" + days[i].first.substr(5) + "</text>";
    }
    svg += "</g>\n";
  }
  return svg + "</svg>\n";
}

std::string DaysSection(const LogSummary& logs) {
  const auto days = Days(logs);
  std::string html = "<section id=\"log-days\">\n<h2>Per day</h2>\n";
  if (days.empty()) return html + "<p>No games in the logs.</p>\n</section>\n";
  html += "<p>" +
          Escaped("From " + days.front().first + " to " + days.back().first +
                  ", by the local date of each game: a filled bar up is what went to the house that day, an "
                  "empty bar down what the house gave away.") +
          "</p>\n";
  for (std::size_t m = 0; m < std::size(kModes); ++m) {
    html += Tag("h3", ModeTitle(kModes[m]) + " to the house") + "\n<div class=\"scroll\">" + DayBars(days, m) +
            "</div>\n";
  }
  html += "<details><summary>The days as a table</summary>\n<div class=\"scroll\"><table class=\"days\">\n<thead>" +
          HeadRow({{"day", false}, {"K-bytes to the house", true}, {"minutes to the house", true}}) +
          "</thead>\n<tbody>\n";
  for (const auto& [day, amounts] : days) {
    html += "<tr>" + Tag("th", day, "scope=\"row\"") + Cell(SignedWhole(amounts[0]), true) +
            Cell(SignedWhole(amounts[1]), true) + "</tr>\n";
  }
  return html + "</tbody>\n</table></div>\n</details>\n</section>\n";
}

std::string CallerTable(const LogSummary& logs, std::size_t mode, bool took) {
  constexpr std::size_t kCallers = 10;
  std::vector<std::pair<double, std::string>> callers;
  for (const auto& [name, amounts] : logs.by_caller) {
    const double amount = amounts[mode];
    if (took ? amount < 0 : amount > 0) callers.emplace_back(amount, name);
  }
  // The most first; callers with the same amount by name.
  std::sort(callers.begin(), callers.end(), [&](const auto& a, const auto& b) {
    return a.first != b.first ? (took ? a.first < b.first : a.first > b.first) : a.second < b.second;
  });
  if (callers.size() > kCallers) callers.resize(kCallers);
  const std::string unit = ModeTitle(kModes[mode]);
  std::string html = "<div class=\"scroll\"><table class=\"callers\" data-mode=\"" +
                     std::string(ModeLogName(kModes[mode])) + "\" data-side=\"" + (took ? "took" : "gave") +
                     "\">\n" +
                     Tag("caption", took ? "Took the most from the house" : "Gave the most to the house") +
                     "\n<thead>" + HeadRow({{"caller", false}, {unit, true}}) + "</thead>\n<tbody>\n";
  if (callers.empty()) html += "<tr><td colspan=\"2\">none</td></tr>\n";
  for (const auto& [amount, name] : callers) {
    html += "<tr>" + Tag("th", NameText(name), "scope=\"row\"") + Cell(Fixed(std::abs(amount), 0), true) + "</tr>\n";
  }
  return html + "</tbody>\n</table></div>\n";
}

std::string CallersSection(const LogSummary& logs) {
  std::string html = "<section id=\"log-callers\">\n<h2>The callers who moved the most</h2>\n";
  html += "<p>The ten callers with the most taken from the house and the most given to it, over all their games, "
          "in each mode.</p>\n";
  for (std::size_t m = 0; m < std::size(kModes); ++m) {
    html += Tag("h3", ModeTitle(kModes[m])) + "\n<div class=\"lists\">\n" + CallerTable(logs, m, true) +
            CallerTable(logs, m, false) + "</div>\n";
  }
  return html + "</section>\n";
}

std::string EndsSection(const LogSummary& logs) {
  std::int64_t early = 0;
  for (const auto& [reason, count] : logs.early_ends) early += count;
  std::string html = "<section id=\"log-ends\">\n<h2>Calls that ended early</h2>\n";
  html += "<p class=\"ends\">" +
          Escaped(Count(logs.calls) + " calls in all; " + Count(early) +
                  " of them ended other than by the caller's quit, by the reason the call's end gives.") +
          "</p>\n";
  html += "<div class=\"scroll\"><table class=\"ends\">\n<thead>" +
          HeadRow({{"reason", false}, {"calls", true}, {"of them before the call started", true}}) +
          "</thead>\n<tbody>\n";
  if (logs.early_ends.empty()) html += "<tr><td colspan=\"3\">none</td></tr>\n";
  for (const auto& [reason, count] : logs.early_ends) {
    const auto before = logs.before_start.find(reason);
    html += "<tr>" + Tag("th", Escaped(reason.empty() ? "no reason given" : reason), "scope=\"row\"") +
            Cell(Count(count), true) + Cell(Count(before == logs.before_start.end() ? 0 : before->second), true) +
            "</tr>\n";
  }
  return html + "</tbody>\n</table></div>\n</section>\n";
}

}  // namespace

std::string ReportPage(const PageInput& input) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>caskro: the house's odds" +
      std::string(input.logs != nullptr ? " and the board's calls" : "") + "</title>\n<style>" + kStyle +
      "</style>\n</head>\n<body>\n<header>\n<h1>caskro: the house's odds" +
      (input.logs != nullptr ? " and the board's calls" : "") + "</h1>\n";
  html += Tag("p", Escaped("Made by caskro-odds " + input.version + " from the door's own game code, " +
                           Count(input.rounds) + " rounds for each game, mode and caller, seed " +
                           std::to_string(input.seed) + "."),
              "class=\"made\"") +
          "\n</header>\n<main>\n";
  html += OddsSection(input) + ChartSection();
  if (input.logs != nullptr) {
    html += LogGamesSection(input) + DaysSection(*input.logs) + CallersSection(*input.logs) + EndsSection(*input.logs);
  }
  return html + "</main>\n</body>\n</html>\n";
}

}  // namespace odds
