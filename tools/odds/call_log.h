// The door's call log read back: one event a line, "<time> key=value...",
// values in double quotes where they may hold blanks. The games of real
// calls summed up per game, next to what the rules expect of the same bets.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "odds/rules.h"

namespace odds {

struct LogEvent {
  std::string time;
  std::map<std::string, std::string, std::less<>> fields;  // unquoted, escapes undone
};

// False for a line that is not an event: no time, a field without "=", an
// unended quote or a bad escape.
bool ParseLogLine(std::string_view line, LogEvent& event);

// The games of one game and mode.
struct LogTally {
  std::int64_t rounds = 0;
  std::int64_t won = 0;
  double staked = 0;
  double to_house = 0;  // stakes lost less stakes won

  void Add(bool round_won, double stake);
};

// What went to the house in each mode: K-bytes, minutes.
using ToHouse = std::array<double, std::size(kModes)>;

struct LogSummary {
  std::int64_t lines = 0;
  std::int64_t skipped = 0;  // not an event, or a game event without what it needs
  std::int64_t calls = 0;    // starts, and ends that came before their start
  // Calls that ended before they started (no caller found), and calls
  // that ended other than by a quit, those included: by the end's reason.
  std::map<std::string, std::int64_t> before_start;
  std::map<std::string, std::int64_t> early_ends;
  LogTally games[std::size(kGames)][std::size(kModes)];
  // By the local date ("2026-12-22") and by caller.
  std::map<std::string, ToHouse> by_day;
  std::map<std::string, ToHouse> by_caller;
  std::set<std::string, std::less<>> started_calls;  // the call= ids of the starts read

  // Adds every line of a log.
  void Read(std::string_view log);
  std::int64_t Rounds() const;
  // The rounds and stakes of all games in a mode.
  LogTally Mode(std::size_t mode) const;
};

// What the rules give the house for bets of staked, were every caller to
// play by strategy.
double ExpectedToHouse(CasinoGame game, Strategy strategy, double staked);

// The summary as text of at most 80 columns.
std::string FormatLogSummary(const LogSummary& summary, int log_count);

}  // namespace odds
