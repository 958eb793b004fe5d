// The sysop's report page: one self-contained HTML document (inline CSS and
// SVG, no scripts, nothing fetched) with the odds of every game in the
// house's terms and the picture of them, and with call logs what the
// board's callers did: per game and mode, per day, the callers who moved
// the most each way, and the calls that ended early.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "odds/call_log.h"
#include "odds/report.h"

namespace odds {

struct PageInput {
  std::int64_t rounds = 0;  // for each game, mode and strategy
  std::uint64_t seed = 0;
  const std::vector<Row>* rows = nullptr;  // the table as played
  const LogSummary* logs = nullptr;        // none without call logs
  std::vector<std::string> log_names;
  std::string version;
};

std::string ReportPage(const PageInput& input);

}  // namespace odds
