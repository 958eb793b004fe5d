// The door's call log read back: one event a line, "<time> key=value...",
// values in double quotes where they may hold blanks. The games of real
// calls summed up per game, next to what the rules expect of the same bets.
#pragma once

#include <cstdint>
#include <map>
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

struct LogGames {
  std::int64_t rounds = 0;
  std::int64_t won = 0;
  // Bets and what went to the house (stakes lost less stakes won), per mode.
  double staked[2] = {};
  double to_house[2] = {};
};

struct LogSummary {
  std::int64_t lines = 0;
  std::int64_t skipped = 0;  // not an event, or a game event without what it needs
  std::int64_t calls = 0;    // start events
  LogGames games[std::size(kGames)];

  // Adds every line of a log.
  void Read(std::string_view log);
};

std::string FormatLogSummary(const LogSummary& summary, int log_count);

}  // namespace odds
