#include "odds/call_log.h"

#include <charconv>
#include <cstdio>

namespace odds {
namespace {

bool IsKeyCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A quoted value from just after its opening quote; at ends just after the
// closing one.
bool ReadQuoted(std::string_view line, std::size_t& at, std::string& value) {
  while (at < line.size()) {
    const char c = line[at++];
    if (c == '"') return true;
    if (c != '\\') {
      value += c;
      continue;
    }
    if (at >= line.size()) return false;
    const char escaped = line[at++];
    if (escaped == '"' || escaped == '\\') {
      value += escaped;
    } else if (escaped == 'x' && at + 2 <= line.size() && HexDigit(line[at]) >= 0 && HexDigit(line[at + 1]) >= 0) {
      value += static_cast<char>(HexDigit(line[at]) * 16 + HexDigit(line[at + 1]));
      at += 2;
    } else {
      return false;
    }
  }
  return false;
}

bool ReadWhole(std::string_view text, std::int64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::string_view Field(const LogEvent& event, std::string_view key) {
  const auto found = event.fields.find(key);
  return found == event.fields.end() ? std::string_view() : std::string_view(found->second);
}

std::string Percent(double share) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100 * share);
  return text;
}

std::string Amount(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.0f", value);
  return std::string(text) == "-0" ? "+0" : text;
}

std::string Pad(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

bool ParseLogLine(std::string_view line, LogEvent& event) {
  event = LogEvent{};
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::size_t time_end = line.find(' ');
  if (time_end == std::string_view::npos || time_end < 19 || line[4] != '-' || line[10] != 'T') return false;
  event.time = std::string(line.substr(0, time_end));
  std::size_t at = time_end;
  while (at < line.size()) {
    if (line[at] != ' ') return false;
    ++at;
    const std::size_t key_start = at;
    while (at < line.size() && IsKeyCharacter(line[at])) ++at;
    if (at == key_start || at >= line.size() || line[at] != '=') return false;
    const std::string key(line.substr(key_start, at - key_start));
    ++at;
    std::string value;
    if (at < line.size() && line[at] == '"') {
      ++at;
      if (!ReadQuoted(line, at, value)) return false;
    } else {
      const std::size_t end = std::min(line.find(' ', at), line.size());
      value = std::string(line.substr(at, end - at));
      at = end;
    }
    event.fields[key] = std::move(value);
  }
  return !event.fields.empty();
}

void LogSummary::Read(std::string_view log) {
  while (!log.empty()) {
    const std::size_t end = log.find('\n');
    const std::string_view line = log.substr(0, end);
    log.remove_prefix(end == std::string_view::npos ? log.size() : end + 1);
    if (line.empty() || line == "\r") continue;
    ++lines;
    LogEvent event;
    if (!ParseLogLine(line, event)) {
      ++skipped;
      continue;
    }
    const std::string_view kind = Field(event, "event");
    if (kind == "start") ++calls;
    if (kind != "game") continue;

    int game = -1;
    for (std::size_t i = 0; i < std::size(kGames); ++i) {
      if (Field(event, "game") == GameLogName(kGames[i])) game = static_cast<int>(i);
    }
    const std::string_view mode_name = Field(event, "mode");
    const int mode = mode_name == ModeLogName(GambleMode::kDownloadKBytes)    ? 0
                     : mode_name == ModeLogName(GambleMode::kTimeBankMinutes) ? 1
                                                                            : -1;
    const std::string_view result = Field(event, "result");
    std::int64_t stake = 0;
    if (game < 0 || mode < 0 || (result != "won" && result != "lost") || !ReadWhole(Field(event, "stake"), stake) ||
        stake < 0) {
      ++skipped;
      continue;
    }
    LogGames& tally = games[game];
    ++tally.rounds;
    if (result == "won") ++tally.won;
    tally.staked[mode] += static_cast<double>(stake);
    tally.to_house[mode] += result == "won" ? -static_cast<double>(stake) : static_cast<double>(stake);
  }
}

std::string FormatLogSummary(const LogSummary& summary, int log_count) {
  std::int64_t rounds = 0;
  for (const LogGames& games : summary.games) rounds += games.rounds;
  std::string text = "caskro-odds: " + std::to_string(log_count) + (log_count == 1 ? " call log, " : " call logs, ") +
                     std::to_string(summary.lines) + " lines (" + std::to_string(summary.skipped) +
                     " not read), " + std::to_string(summary.calls) + " calls, " + std::to_string(rounds) +
                     " games\n";
  text += "Expected: what the rules give for the same bets, were every caller careful / naive.\n\n";
  text += Pad("game", 14) + Pad("rounds", 9) + Pad("callers won", 13) + Pad("expected", 15) +
          Pad("K-bytes to the house", 22) + Pad("expected", 18) + Pad("minutes to the house", 22) + "expected\n";
  for (std::size_t i = 0; i < std::size(kGames); ++i) {
    const LogGames& games = summary.games[i];
    const double careful = ExactWinShare(kGames[i], Strategy::kCareful);
    const double naive = ExactWinShare(kGames[i], Strategy::kNaive);
    const auto expected_to_house = [&](int mode) {
      return Amount(games.staked[mode] * (1 - 2 * careful)) + " / " + Amount(games.staked[mode] * (1 - 2 * naive));
    };
    text += Pad(std::string(GameTitle(kGames[i])), 14) + Pad(std::to_string(games.rounds), 9) +
            Pad(games.rounds > 0 ? Percent(static_cast<double>(games.won) / games.rounds) : "-", 13) +
            Pad(Percent(careful) + " / " + Percent(naive), 15) + Pad(Amount(games.to_house[0]), 22) +
            Pad(expected_to_house(0), 18) + Pad(Amount(games.to_house[1]), 22) + expected_to_house(1) + "\n";
  }
  text += "\nTo the house: stakes lost less stakes won. In K-bytes that is download credit the callers\n"
          "gave up (their download tallies went up by it); a negative amount is credit the house gave away.\n";
  return text;
}

}  // namespace odds
