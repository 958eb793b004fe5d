/*
 * Turns the text of call logs into running totals and prints them beside what the rules predict.
 * LogSummary::Read cuts a log into lines, has ParseLogLine split each into fields, and sorts the
 * events into calls, ends and games. Totals build up over several Reads, and started_calls carries
 * call ids from one to the next, so a log holding a call's start should be read before the one
 * holding its end. FormatLogSummary then works from the finished summary, taking its sums per mode
 * from the games table.
 */
#include "odds/call_log.h"

#include <charconv>
#include <cstdio>

#include "odds/format.h"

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
    // A backslash as the last character has nothing to escape, so the line is refused.
    if (at >= line.size()) return false;
    const char escaped = line[at++];
    if (escaped == '"' || escaped == '\\') {
      value += escaped;
    } else if (escaped == 'x' && at + 2 <= line.size() && HexDigit(line[at]) >= 0 && HexDigit(line[at + 1]) >= 0) {
      // Two hex digits make one byte: \x41 gives 4 * 16 + 1 = 65, the letter A.
      value += static_cast<char>(HexDigit(line[at]) * 16 + HexDigit(line[at + 1]));
      at += 2;
    } else {
      return false;
    }
  }
  return false;
}

// The whole text must be the number: "12x" stops at the x and fails, as do an empty text and one
// too large for 64 bits. value may be changed even when the result is false.
bool ReadWhole(std::string_view text, std::int64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// A missing field and an empty one look alike here. The view points into event, so it must not
// outlive it.
std::string_view Field(const LogEvent& event, std::string_view key) {
  const auto found = event.fields.find(key);
  return found == event.fields.end() ? std::string_view() : std::string_view(found->second);
}

std::string Percent(double share) { return Fixed(100 * share, 1) + "%"; }

int IndexOf(std::string_view name, std::string_view (*log_name)(CasinoGame)) {
  for (std::size_t i = 0; i < std::size(kGames); ++i) {
    if (name == log_name(kGames[i])) return static_cast<int>(i);
  }
  return -1;
}

int ModeIndex(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kModes); ++i) {
    if (name == ModeLogName(kModes[i])) return static_cast<int>(i);
  }
  return -1;
}

// "No drop file 1, Carrier LOST! 2"
std::string Counted(const std::map<std::string, std::int64_t>& by_reason) {
  std::string text;
  for (const auto& [reason, count] : by_reason) {
    text += (text.empty() ? "" : ", ") + (reason.empty() ? std::string("no reason given") : reason) + " " +
            std::to_string(count);
  }
  return text;
}

}  // namespace

bool ParseLogLine(std::string_view line, LogEvent& event) {
  // Clears what an earlier line left, so a reused event can't keep old fields.
  event = LogEvent{};
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::size_t time_end = line.find(' ');
  // 19 is the length of "2026-12-22T10:00:00". Checking it first also makes reading line[4] and
  // line[10] valid on short lines.
  if (time_end == std::string_view::npos || time_end < 19 || line[4] != '-' || line[10] != 'T') return false;
  event.time = std::string(line.substr(0, time_end));
  std::size_t at = time_end;
  while (at < line.size()) {
    // Exactly one blank separates fields. A second blank, or one at the end of the line, leaves an
    // empty key and is refused below.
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
      // An unquoted value runs to the next blank or the line's end, and may be empty.
      const std::size_t end = std::min(line.find(' ', at), line.size());
      value = std::string(line.substr(at, end - at));
      at = end;
    }
    // If a key comes twice, the later value wins.
    event.fields[key] = std::move(value);
  }
  return !event.fields.empty();
}

void LogTally::Add(bool round_won, double stake) {
  ++rounds;
  if (round_won) ++won;
  staked += stake;
  // Seen from the house: a caller who wins a bet of 5 moves this by -5, one who loses it by +5.
  to_house += round_won ? -stake : stake;
}

void LogSummary::Read(std::string_view log) {
  while (!log.empty()) {
    const std::size_t end = log.find('\n');
    const std::string_view line = log.substr(0, end);
    // The last line may lack its newline; then the rest of the log is dropped and the loop ends.
    log.remove_prefix(end == std::string_view::npos ? log.size() : end + 1);
    if (line.empty() || line == "\r") continue;
    ++lines;
    LogEvent event;
    if (!ParseLogLine(line, event)) {
      ++skipped;
      continue;
    }
    const std::string_view kind = Field(event, "event");
    const std::string_view call = Field(event, "call");
    if (kind == "start") {
      ++calls;
      if (!call.empty()) started_calls.emplace(call);
    }
    if (kind == "end") {
      const std::string reason(Field(event, "reason"));
      // The start is logged as the caller is found; the end gives the
      // balances only then.
      const bool started = event.fields.contains("k") || (!call.empty() && started_calls.contains(call));
      if (!started) {
        // No start counted this call, so its end does. It also goes into early_ends below,
        // whatever its reason.
        ++calls;
        ++before_start[reason];
      }
      if (!started || reason != "Normal Termination") ++early_ends[reason];
    }
    if (kind != "game") continue;

    const int game = IndexOf(Field(event, "game"), GameLogName);
    const int mode = ModeIndex(Field(event, "mode"));
    const std::string_view result = Field(event, "result");
    std::int64_t stake = 0;
    if (game < 0 || mode < 0 || (result != "won" && result != "lost") || !ReadWhole(Field(event, "stake"), stake) ||
        stake < 0) {
      // Such a line is well formed and already in lines, but it is left out of every total.
      ++skipped;
      continue;
    }
    const bool won = result == "won";
    const double moved = won ? -static_cast<double>(stake) : static_cast<double>(stake);
    games[game][mode].Add(won, static_cast<double>(stake));
    // The first ten characters of the time are the date. A new day or caller starts with zeros in
    // each mode.
    by_day[event.time.substr(0, 10)][mode] += moved;
    by_caller[std::string(Field(event, "caller"))][mode] += moved;
  }
}

std::int64_t LogSummary::Rounds() const {
  std::int64_t rounds = 0;
  for (std::size_t mode = 0; mode < std::size(kModes); ++mode) rounds += Mode(mode).rounds;
  return rounds;
}

namespace {

void AddTally(LogTally& into, const LogTally& tally) {
  into.rounds += tally.rounds;
  into.won += tally.won;
  into.staked += tally.staked;
  into.to_house += tally.to_house;
}

}  // namespace

LogTally LogSummary::Mode(std::size_t mode) const {
  LogTally sum;
  for (const auto& game : games) AddTally(sum, game[mode]);
  return sum;
}

double ExpectedToHouse(CasinoGame game, Strategy strategy, double staked) {
  // With a win share p the house keeps staked * (1 - p) and pays staked * p. At p = 0.45, bets of
  // 1000 leave it 1000 * (1 - 0.9) = 100.
  return staked * (1 - 2 * ExactWinShare(game, strategy));
}

std::string FormatLogSummary(const LogSummary& summary, int log_count) {
  std::string text = Wrap("caskro-odds: " + std::to_string(log_count) + (log_count == 1 ? " call log, " : " call logs, ") +
                          std::to_string(summary.lines) + " lines (" + std::to_string(summary.skipped) +
                          " not read), " + std::to_string(summary.calls) + " calls, " +
                          std::to_string(summary.Rounds()) + " games");
  std::int64_t before = 0;
  for (const auto& [reason, count] : summary.before_start) before += count;
  if (before > 0) {
    text += Wrap(std::to_string(before) + (before == 1 ? " call ended before it started: " : " calls ended before they started: ") +
                 Counted(summary.before_start) + ".");
  }
  text += '\n';
  // These widths must match those of the rows below. They add up to 71, which leaves nine columns
  // of the 80 for the last figure.
  text += Pad("game", 13) + Pad("mode", 9) + Pad("rounds", 8) + Pad("bet", 10) + Pad("won", 8) +
          Pad("to the house", 14) + Pad("careful", 9) + "naive\n";
  for (std::size_t g = 0; g < std::size(kGames); ++g) {
    for (std::size_t m = 0; m < std::size(kModes); ++m) {
      const LogTally& tally = summary.games[g][m];
      text += Pad(std::string(GameTitle(kGames[g])), 13) +
              Pad(ModeTitle(kModes[m]), 9) +
              Pad(std::to_string(tally.rounds), 8) + Pad(Fixed(tally.staked, 0), 10) +
              Pad(tally.rounds > 0 ? Percent(static_cast<double>(tally.won) / tally.rounds) : "-", 8) +
              Pad(SignedWhole(tally.to_house), 14) +
              Pad(SignedWhole(ExpectedToHouse(kGames[g], Strategy::kCareful, tally.staked)), 9) +
              SignedWhole(ExpectedToHouse(kGames[g], Strategy::kNaive, tally.staked)) + "\n";
    }
  }
  text += '\n';
  text += Wrap("Won: the share of rounds the callers won. To the house: stakes lost less stakes won; "
                      "careful, naive: what the rules give the house for the same bets, were every caller careful "
                      "or naive. In K-bytes that is download credit the callers gave up (their download tallies "
                      "went up by it); a negative amount is credit or minutes the house gave away.");
  return text;
}

}  // namespace odds
