// caskro-odds: the real games against the exact values of their rules, the
// picture as an SVG document, and the sums of a call log.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "odds/call_log.h"
#include "odds/chart.h"
#include "odds/report.h"
#include "odds/rules.h"
#include "odds/table.h"
#include "support/caller.h"
#include "support/casino_script.h"
#include "support/door_node.h"
#include "support/posix_test_io.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using odds::CasinoGame;
using odds::GambleMode;
using odds::Strategy;
using testing_support::ChildProcess;
using testing_support::ChildSetup;
using testing_support::TempDir;

// Enough rounds for a fault worth a point of win share to show, few enough
// for seconds even under the sanitizers.
constexpr std::int64_t kRounds = 20'000;

struct TableCase {
  CasinoGame game;
  GambleMode mode;
  Strategy strategy;
};

std::string Name(const TableCase& c) {
  std::string name = std::string(odds::GameLogName(c.game)) + "_" + std::string(odds::ModeLogName(c.mode)) + "_" +
                     std::string(odds::StrategyName(c.strategy));
  for (char& ch : name) {
    if (ch == '-') ch = '_';
  }
  return name;
}

std::vector<TableCase> AllTables() {
  std::vector<TableCase> cases;
  for (const CasinoGame game : odds::kGames) {
    for (const GambleMode mode : odds::kModes) {
      for (const Strategy strategy : odds::kStrategies) cases.push_back({game, mode, strategy});
    }
  }
  return cases;
}

class OddsTableTest : public ::testing::TestWithParam<TableCase> {};

// The real game, played through its screens, wins and pays as its rules say.
TEST_P(OddsTableTest, RealGameWithinTheIntervalOfTheExactValue) {
  const TableCase& c = GetParam();
  const odds::Tally tally = odds::PlayRounds({c.game, c.mode, c.strategy, kRounds, 1});
  ASSERT_EQ(tally.rounds, kRounds);
  EXPECT_EQ(tally.staked, static_cast<double>(kRounds) * odds::kStake);
  const odds::Row row = odds::MakeRow(c.game, c.mode, c.strategy, tally);
  EXPECT_TRUE(row.win_interval.Holds(row.exact_win_share))
      << "win share " << row.win_share << " [" << row.win_interval.low << ", " << row.win_interval.high
      << "], exact " << row.exact_win_share;
  EXPECT_TRUE(row.net_interval.Holds(row.exact_caller_net))
      << "caller's net " << row.caller_net << " [" << row.net_interval.low << ", " << row.net_interval.high
      << "], exact " << row.exact_caller_net;
  // Even money: every round moves the stake one way or the other.
  EXPECT_DOUBLE_EQ(tally.caller_gain, odds::kStake * (2.0 * tally.won - tally.rounds));
}

INSTANTIATE_TEST_SUITE_P(EveryGameModeAndStrategy, OddsTableTest, ::testing::ValuesIn(AllTables()),
                         [](const auto& info) { return Name(info.param); });

// Worked out by hand: High / Low's 500 pairs, the 255 numbers eight halvings
// of 500 reach, and one chance in 501 for each of eight blind guesses.
TEST(OddsRulesTest, ExactValuesWorkedOutByHand) {
  struct Case {
    CasinoGame game;
    Strategy strategy;
    double win;
  };
  const Case cases[] = {
      {CasinoGame::kHighLow, Strategy::kCareful, 270.0 / 500},
      {CasinoGame::kHighLow, Strategy::kNaive, 245.0 / 500},
      {CasinoGame::kNumberGuess, Strategy::kCareful, 255.0 / 500},
      {CasinoGame::kNumberGuess, Strategy::kNaive, 1 - std::pow(500.0 / 501, 8)},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(odds::ExactWinShare(c.game, c.strategy), c.win, 1e-12)
        << odds::GameLogName(c.game) << " " << odds::StrategyName(c.strategy);
  }
}

// Only a caller's natural against a dealer without one wins without a turn:
// (1/11 * 2/11 * 2) * (1 - 2 * 1/16 * 7/16) of the deals.
TEST(OddsRulesTest, BlackJackCarefulBeatsHabitAndNaturalsBoundIt) {
  const double careful = odds::ExactWinShare(CasinoGame::kBlackJack, Strategy::kCareful);
  const double naive = odds::ExactWinShare(CasinoGame::kBlackJack, Strategy::kNaive);
  const double naturals_only = (4.0 / 121) * (1 - 14.0 / 256);
  EXPECT_GT(careful, naive);
  EXPECT_GT(naive, naturals_only);
  EXPECT_LT(careful, 0.5);
}

// What a caller learns of the hidden card from the dealer's draws.
TEST(OddsRulesTest, HiddenCardAfterATurn) {
  // A dealer showing 10 cannot hide an ace: that would have been a natural.
  EXPECT_EQ(odds::FirstPromptHidden(10), 0x3FE);
  EXPECT_EQ(odds::FirstPromptHidden(1), 0x1FF);
  EXPECT_EQ(odds::FirstPromptHidden(5), 0x3FF);
  // Showing 5, the caller reached 12: the dealer draws when he has below 12,
  // so with a first card below 7; he drew a 9 and the game went on, so his
  // first card keeps 5 + 9 + it below 22.
  EXPECT_EQ(odds::HiddenAfterTurn(0x3FF, 5, 12, true, 14), 0x03F);
  // He did not draw: his first card is 7 or more.
  EXPECT_EQ(odds::HiddenAfterTurn(0x3FF, 5, 12, false, 5), 0x3C0);
}

TEST(OddsChartTest, BalanceBandAroundTheExpectedValue) {
  const odds::BalanceRange even = odds::BalanceAfter(100, 0.5);
  EXPECT_DOUBLE_EQ(even.expected, 0);
  EXPECT_NEAR(even.high, 19.6, 1e-9);
  EXPECT_NEAR(even.low, -19.6, 1e-9);
  // Never beyond what the rounds can reach.
  const odds::BalanceRange losing = odds::BalanceAfter(100, 0.01);
  EXPECT_DOUBLE_EQ(losing.expected, -98);
  EXPECT_DOUBLE_EQ(losing.low, -100);
}


struct Outcome {
  testing_support::ExitStatus status;
  std::string out;
  std::string err;
};

Outcome Odds(const std::vector<std::string>& arguments) {
  ChildSetup setup;
  setup.program = testing_support::ToolPath("caskro-odds");
  setup.arguments = arguments;
  ChildProcess odds_run(std::move(setup));
  Outcome outcome;
  outcome.status = odds_run.Finish(std::chrono::seconds(120));
  outcome.out = odds_run.StandardOutput();
  outcome.err = odds_run.StandardError();
  return outcome;
}

// What a browser's parser finds in a chart or page (tests/tools/odds_facts.py),
// by key; the values of a key given more than once joined by " & ".
using Facts = std::map<std::string, std::string>;

Facts ReadFacts(const std::string& kind, const std::filesystem::path& file) {
  ChildSetup python;
  python.program = "/usr/bin/env";
  python.arguments = {"python3", std::string(CASKRO_SOURCE_DIR) + "/tests/tools/odds_facts.py", kind, file.string()};
  ChildProcess parser(std::move(python));
  const testing_support::ExitStatus status = parser.Finish(std::chrono::seconds(60));
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe() << "\n" << parser.StandardError();
  Facts facts;
  for (const std::string& line : testing_support::LfLines(parser.StandardOutput())) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string& value = facts[line.substr(0, equals)];
    value += (value.empty() ? "" : " & ") + line.substr(equals + 1);
  }
  return facts;
}

std::string OneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f", value);
  return text;
}

// The caller's balance after 100 bets, by the rules: 100 (2p - 1).
double After100(CasinoGame game, Strategy strategy) { return 100 * (2 * odds::ExactWinShare(game, strategy) - 1); }

// The picture is drawn from the rules, whatever was played: every panel on
// one scale fine enough to tell an edge of 2 from break-even, each line
// ending at its exact value with that value written, the ranges as
// outlines, the house's side and what a bet is said.
TEST(OddsChartTest, DrawnFromTheExactValuesOnOneScale) {
  const Outcome one_round = Odds({"--rounds", "1", "--svg", "-"});
  ASSERT_TRUE(one_round.status.exited && one_round.status.code <= 1) << one_round.err;
  EXPECT_TRUE(one_round.out.starts_with("<?xml")) << "standard output carries the picture alone";
  const Outcome other_rounds = Odds({"--rounds", "30", "--seed", "9", "--svg", "-"});
  EXPECT_EQ(other_rounds.out, one_round.out) << "the picture depends on what was played";

  TempDir dir;
  const Facts facts = ReadFacts("svg", dir.Write("odds.svg", one_round.out));
  EXPECT_EQ(facts.at("root"), "svg");
  EXPECT_EQ(facts.at("panels"), "3");
  EXPECT_EQ(facts.at("scales"), "1") << "every panel on the same scale";
  EXPECT_EQ(facts.at("polygons"), "0") << "no filled bands";
  EXPECT_EQ(facts.at("filled_polylines"), "0");
  for (const CasinoGame game : odds::kGames) {
    const std::string title(odds::GameTitle(game));
    SCOPED_TRACE(title);
    EXPECT_LE(std::stod(facts.at(title + ".tick_step")), 10);
    EXPECT_EQ(facts.at(title + ".break_even"), "0.0");
    EXPECT_EQ(facts.at(title + ".side"), "\u25B2 caller ahead, house behind & \u25BC house ahead, caller behind");
    for (const Strategy strategy : odds::kStrategies) {
      const std::string name(odds::StrategyName(strategy));
      const std::string end = OneDecimal(After100(game, strategy));
      EXPECT_EQ(facts.at(title + "." + name + ".start"), "0.0");
      EXPECT_EQ(OneDecimal(std::stod(facts.at(title + "." + name + ".after_100"))), end) << name;
      EXPECT_EQ(facts.at(title + "." + name + ".label"), name + " " + end);
    }
    EXPECT_NE(facts.at(title + ".careful.outline_dashes"), facts.at(title + ".naive.outline_dashes"));
  }
  EXPECT_EQ(facts.at("Number Guess.careful.label"), "careful +2.0");
  const std::string caption = facts.at("caption");
  for (const char* said : {"One bet is the stake of one round", "Both gamble modes, K-bytes and minutes, play the same "
                                                                 "games with the same odds",
                           "The house's balance is the caller's turned over"}) {
    EXPECT_NE(caption.find(said), std::string::npos) << said << " in " << caption;
  }
  EXPECT_NE(facts.at("legend").find("95 of 100 naive callers"), std::string::npos) << facts.at("legend");
}

TEST(OddsLogTest, LinesAsTheyAreWritten) {
  odds::LogEvent event;
  ASSERT_TRUE(odds::ParseLogLine(
      "2026-12-22T10:16:10+01:00 node=1 event=game caller=\"ANN \\\"ACE\\\" \\x8E\\\\\" stake=10 outcome=\"You Won!\"",
      event));
  EXPECT_EQ(event.time, "2026-12-22T10:16:10+01:00");
  EXPECT_EQ(event.fields["node"], "1");
  EXPECT_EQ(event.fields["caller"], "ANN \"ACE\" \x8E\\");
  EXPECT_EQ(event.fields["outcome"], "You Won!");
  EXPECT_EQ(event.fields["stake"], "10");
  ASSERT_TRUE(odds::ParseLogLine("2026-12-22T10:20:10+01:00 node=- event=end caller=\"\"\r", event));
  EXPECT_EQ(event.fields["caller"], "");

  const char* const not_events[] = {
      "",
      "not a line of the log",
      "2026-12-22T10:16:10+01:00",
      "2026-12-22T10:16:10+01:00 node=1 caller=\"unended",
      "2026-12-22T10:16:10+01:00 node=1 caller=\"bad \\q escape\"",
      "2026-12-22T10:16:10+01:00 node=1 caller=\"short \\x4\"",
      "2026-12-22T10:16:10+01:00 node=1  event=game",
      "2026-12-22T10:16:10+01:00 node=1 novalue",
      "2026-12-22T10:16:10+01:00 Node=1",
  };
  for (const char* line : not_events) EXPECT_FALSE(odds::ParseLogLine(line, event)) << line;
}


std::filesystem::path FixturePath() { return std::filesystem::path(CASKRO_SOURCE_DIR) / "tests/data/call_log.txt"; }

// By game and mode: rounds, won, stakes, what went to the house.
struct Sums {
  std::int64_t rounds;
  std::int64_t won;
  double staked;
  double to_house;
};

void ExpectSums(const odds::LogTally& tally, const Sums& sums, const char* what) {
  EXPECT_EQ(tally.rounds, sums.rounds) << what;
  EXPECT_EQ(tally.won, sums.won) << what;
  EXPECT_EQ(tally.staked, sums.staked) << what;
  EXPECT_EQ(tally.to_house, sums.to_house) << what;
}

TEST(OddsLogTest, SumsOfAFixtureLog) {
  odds::LogSummary summary;
  summary.Read(testing_support::ReadFile(FixturePath()));
  EXPECT_EQ(summary.lines, 19);
  // The line that is no event, the unended quote, an unknown game, a stake
  // that is no number.
  EXPECT_EQ(summary.skipped, 4);
  // Three starts, and two calls that ended before they started.
  EXPECT_EQ(summary.calls, 5);
  EXPECT_EQ(summary.before_start, (std::map<std::string, std::int64_t>{{"No drop file", 1}, {"Run-time error", 1}}));
  EXPECT_EQ(summary.early_ends, (std::map<std::string, std::int64_t>{{"Carrier LOST!", 1},
                                                                     {"No drop file", 1},
                                                                     {"Run-time error", 1},
                                                                     {"Time Limit Exceeded / User Inactivity", 1}}));
  ExpectSums(summary.games[0][0], {3, 1, 85, 65}, "high-low k");
  ExpectSums(summary.games[0][1], {1, 1, 10, -10}, "high-low minutes");
  ExpectSums(summary.games[1][0], {0, 0, 0, 0}, "number-guess k");
  ExpectSums(summary.games[1][1], {1, 1, 30, -30}, "number-guess minutes");
  ExpectSums(summary.games[2][0], {1, 1, 100, -100}, "blackjack k");
  ExpectSums(summary.games[2][1], {1, 0, 5, 5}, "blackjack minutes");
  EXPECT_EQ(summary.by_day, (std::map<std::string, odds::ToHouse>{{"2026-12-22", {-85, -25}}, {"2026-12-24", {50, -10}}}));
  EXPECT_EQ(summary.by_caller, (std::map<std::string, odds::ToHouse>{{"JOHN DOE", {15, 5}},
                                                                     {"ANN \"ACE\" SMITH", {0, -30}},
                                                                     {"ANN \x8E" "GER \\ CO", {-100, 0}},
                                                                     {"BOB JONES", {50, -10}}}));

  // Two logs of one node are summed as one.
  summary.Read(testing_support::ReadFile(FixturePath()));
  EXPECT_EQ(summary.games[0][0].to_house, 130);
  EXPECT_EQ(summary.calls, 10);
}

// The program's summary of the fixture, in 80 columns: each game and mode
// with what the rules expect of its bets beside what the callers did, and
// the calls that ended before they started counted and named.
TEST(OddsLogTest, ProgramSumsUpLogs) {
  const Outcome run = Odds({"--log", FixturePath().string()});
  ASSERT_TRUE(run.status.ExitedWith(0)) << run.err;
  const std::string& out = run.out;
  EXPECT_TRUE(out.starts_with("caskro-odds: 1 call log, 19 lines (4 not read), 5 calls, 7 games\n"
                              "2 calls ended before they started: No drop file 1, Run-time error 1.\n"))
      << out;
  // High / Low: 85 K bet; careful callers would have taken 85 * 0.08 from
  // the house, naive ones lost 85 * 0.02 to it.
  const char* const rows[] = {
      R"(High / Low +K-bytes +3 +85 +33\.3% +\+65 +-7 +\+2\n)",
      R"(High / Low +minutes +1 +10 +100\.0% +-10 +-1 +\+0\n)",
      R"(Number Guess +K-bytes +0 +0 +- +\+0 +\+0 +\+0\n)",
      R"(Number Guess +minutes +1 +30 +100\.0% +-30 +-1 +\+29\n)",
      R"(BlackJack +K-bytes +1 +100 +100\.0% +-100 +\+9 +\+15\n)",
      R"(BlackJack +minutes +1 +5 +0\.0% +\+5 +\+0 +\+1\n)",
  };
  for (const char* row : rows) EXPECT_TRUE(std::regex_search(out, std::regex(row))) << row << "\n" << out;
}

TEST(OddsLogTest, ReadsTheDoorsOwnLog) {
  TempDir dir;
  testing_support::DoorNode node;
  node.Write(dir);
  const std::string log = (dir.path() / "calls.log").string();
  testing_support::PipePair keys;
  testing_support::PipePair screen;
  ChildSetup setup;
  setup.directory = dir.path();
  setup.arguments = {"--log", log};
  setup.environment = {{"DOOR_COM1", std::nullopt}, {"DOOR_COM2", std::nullopt}};
  setup.standard_input = std::move(keys.read_end);
  setup.standard_output = std::move(screen.write_end);
  ChildProcess door(std::move(setup));
  testing_support::ScriptedCaller console(std::move(screen.read_end), std::move(keys.write_end));

  console.ReadUntil("Press Any Key");
  console.Send(" ");
  testing_support::ReadMenu(console);
  const testing_support::GameResult k_game = testing_support::PlayHighLow(console, 10);
  console.Send(" ");
  testing_support::ReadMenu(console);
  console.Send("a");
  console.ReadUntil("Enter Choice : ");
  console.Send("2");
  testing_support::ReadMenu(console);
  const testing_support::GameResult minutes_game = testing_support::PlayHighLow(console, 5);
  console.Send(" ");
  testing_support::ReadMenu(console);
  console.Send("Q");
  console.ReadUntil("Press Any Key");
  console.Send(" ");
  ASSERT_TRUE(door.Finish().ExitedWith(0)) << door.StandardError();

  odds::LogSummary summary;
  summary.Read(testing_support::ReadFile(log));
  EXPECT_EQ(summary.lines, 4) << "start, two games, end";
  EXPECT_EQ(summary.skipped, 0);
  EXPECT_EQ(summary.calls, 1);
  ExpectSums(summary.games[0][0], {1, k_game.won ? 1 : 0, 10, k_game.won ? -10.0 : 10.0}, "high-low k");
  ExpectSums(summary.games[0][1], {1, minutes_game.won ? 1 : 0, 5, minutes_game.won ? -5.0 : 5.0}, "high-low minutes");
  EXPECT_TRUE(summary.before_start.empty());
}


// The house's gain per 100 bets a text row shows as seen, by game, mode
// and strategy ("High / Low", "K-bytes careful").
std::map<std::string, double> SeenHouseGains(const std::string& table) {
  std::map<std::string, double> seen;
  std::string game;
  for (const std::string& line : testing_support::LfLines(table)) {
    for (const CasinoGame g : odds::kGames) {
      if (line.starts_with(odds::GameTitle(g))) game = odds::GameTitle(g);
    }
    std::smatch match;
    if (std::regex_search(line, match, std::regex(R"(^((K-bytes|minutes) (careful|naive)) +\S+ +\S+ +\S+ +(\S+))"))) {
      seen[game + ", " + std::string(match[1])] = std::stod(match[4]);
    }
  }
  return seen;
}

// The page, with the fixture's log: each section there, the odds of each
// game in the house's terms with their verdict, the figures as played as
// the table has them, and the board's calls as the fixture holds them.
TEST(OddsPageTest, OddsAndTheFixtureLog) {
  TempDir dir;
  const std::filesystem::path page = dir.path() / "odds.html";
  const Outcome run = Odds({"--rounds", "400", "--html", page.string(), "--log", FixturePath().string()});
  ASSERT_TRUE(run.status.exited && run.status.code <= 1) << run.err;
  const Facts facts = ReadFacts("html", page);
  EXPECT_EQ(facts.at("problems"), "0") << "every element closed where it opened";
  EXPECT_EQ(facts.at("doctype"), "True");
  EXPECT_EQ(facts.at("scripts"), "0");
  EXPECT_EQ(facts.at("fetched"), "0") << "nothing from outside the page";
  EXPECT_EQ(facts.at("viewport"), "True");
  EXPECT_EQ(facts.at("print_breaks"), "True");
  EXPECT_EQ(facts.at("sections"), "odds chart log-games log-days log-callers log-ends");

  EXPECT_EQ(facts.at("verdict.high-low"),
            "High / Low favours careful callers by 8 in 100 bets; naive callers lose 2 in 100 to the house.");
  EXPECT_EQ(facts.at("verdict.number-guess"),
            "Number Guess favours careful callers by 2 in 100 bets; naive callers lose 97 in 100 to the house.");
  EXPECT_EQ(facts.at("verdict.blackjack"),
            "BlackJack favours the house by 9 in 100 bets even against careful callers, and by 15 against naive "
            "ones.");
  const std::map<std::string, double> seen = SeenHouseGains(run.out);
  for (const CasinoGame game : odds::kGames) {
    for (const Strategy strategy : odds::kStrategies) {
      const std::string name(odds::StrategyName(strategy));
      const std::string key = "odds." + std::string(odds::GameLogName(game)) + "." + name;
      SCOPED_TRACE(key);
      std::vector<std::string> cells;
      std::stringstream row(facts.at(key));
      for (std::string cell; std::getline(row, cell, '|');) cells.push_back(cell);
      ASSERT_EQ(cells.size(), 5u) << facts.at(key);
      char exact[32];
      std::snprintf(exact, sizeof exact, " %+.2f ", -After100(game, strategy));
      EXPECT_EQ(cells[1], exact);
      // Both modes played alike: the page's figure is the mean of the rows.
      const std::string title(odds::GameTitle(game));
      const double mean = (seen.at(title + ", K-bytes " + name) + seen.at(title + ", minutes " + name)) / 2;
      EXPECT_NEAR(std::stod(cells[2]), mean, 0.011);
      EXPECT_EQ(cells[3], " 800 ");
    }
  }
  EXPECT_EQ(facts.at("chart.panels"), "3");
  EXPECT_NE(facts.at("chart.caption").find("Both gamble modes"), std::string::npos);

  EXPECT_EQ(facts.at("logs"), "From 1 call log (" + FixturePath().string() +
                                  "): 19 lines, 4 of them not read; 5 calls; 7 games.");
  // Rounds, bet, callers won, to the house, careful and naive play.
  EXPECT_EQ(facts.at("log.high-low.k"), "3 | 85 | 33.3% | +65 | -7 | +2");
  EXPECT_EQ(facts.at("log.high-low.minutes"), "1 | 10 | 100.0% | -10 | -1 | +0");
  EXPECT_EQ(facts.at("log.number-guess.k"), "0 | 0 | - | +0 | +0 | +0");
  EXPECT_EQ(facts.at("log.number-guess.minutes"), "1 | 30 | 100.0% | -30 | -1 | +29");
  EXPECT_EQ(facts.at("log.blackjack.k"), "1 | 100 | 100.0% | -100 | +9 | +15");
  EXPECT_EQ(facts.at("log.blackjack.minutes"), "1 | 5 | 0.0% | +5 | +0 | +1");
  EXPECT_EQ(facts.at("log.all.k"), "4 | 185 | 50.0% | -35 | +2 | +17");
  EXPECT_EQ(facts.at("log.all.minutes"), "3 | 45 | 66.7% | -35 | -1 | +30");
  EXPECT_EQ(facts.at("moved"), "In all, the house gave away 35 K-bytes and 35 minutes.");
  // The day without games between the two with them is there too.
  EXPECT_EQ(facts.at("days.K-bytes"), "2026-12-22:-85 2026-12-23:+0 2026-12-24:+50");
  EXPECT_EQ(facts.at("days.minutes"), "2026-12-22:-25 2026-12-23:+0 2026-12-24:-10");
  // The board's code page shown as Unicode.
  EXPECT_EQ(facts.at("callers.k.took"), "ANN \u00C4GER \\ CO: 100");
  EXPECT_EQ(facts.at("callers.k.gave"), "BOB JONES: 50 | JOHN DOE: 15");
  EXPECT_EQ(facts.at("callers.minutes.took"), "ANN \"ACE\" SMITH: 30 | BOB JONES: 10");
  EXPECT_EQ(facts.at("callers.minutes.gave"), "JOHN DOE: 5");
  EXPECT_EQ(facts.at("ends"),
            "5 calls in all; 4 of them ended other than by the caller's quit, by the reason the call's end gives.");
  EXPECT_EQ(facts.at("ends.table"),
            "Carrier LOST!: 1: 0 | No drop file: 1: 1 | Run-time error: 1: 1 | Time Limit Exceeded / User "
            "Inactivity: 1: 0");
}

TEST(OddsPageTest, WithoutLogsTheOddsAloneOnStandardOutput) {
  const Outcome run = Odds({"--rounds", "20", "--html", "-"});
  ASSERT_TRUE(run.status.exited && run.status.code <= 1) << run.err;
  EXPECT_TRUE(run.out.starts_with("<!DOCTYPE html>")) << "standard output carries the page alone";
  TempDir dir;
  const Facts facts = ReadFacts("html", dir.Write("odds.html", run.out));
  EXPECT_EQ(facts.at("problems"), "0");
  EXPECT_EQ(facts.at("sections"), "odds chart");
  EXPECT_EQ(facts.count("logs"), 0u);
}

// Every line of the tools' tables and help fits an 80-column terminal.
TEST(OddsTextTest, EveryLineFitsEightyColumns) {
  const std::vector<std::pair<std::filesystem::path, std::vector<std::string>>> runs = {
      {testing_support::ToolPath("caskro-odds"), {"--rounds", "50"}},
      {testing_support::ToolPath("caskro-odds"), {"--log", FixturePath().string()}},
      {testing_support::ToolPath("caskro-odds"), {"--help"}},
      {testing_support::ToolPath("userlst"), {"--help"}},
  };
  for (const auto& [program, arguments] : runs) {
    ChildSetup setup;
    setup.program = program;
    setup.arguments = arguments;
    ChildProcess run(std::move(setup));
    const testing_support::ExitStatus status = run.Finish(std::chrono::seconds(60));
    EXPECT_TRUE(status.exited && status.code <= 1) << program << " " << arguments.front();
    const std::vector<std::string> lines = testing_support::LfLines(run.StandardOutput());
    EXPECT_GT(lines.size(), 5u) << program << " " << arguments.front();
    for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << program << " " << arguments.front() << ": " << line;
  }
}

TEST(OddsCommandLineTest, BadUsageIsOneLineAndStatus64) {
  const std::vector<std::vector<std::string>> command_lines = {
      {"--rounds", "0"},   {"--rounds", "12x"}, {"--rounds", "-5"},           {"--seed", "x"},
      {"--log"},           {"--log", "--rounds", "5", "f"}, {"--frobnicate"}, {"extra"},
      {"--svg", "-", "--html", "-"}, {"--html", "a", "--html", "b"}, {"--svg="},
  };
  for (const auto& arguments : command_lines) {
    const Outcome run = Odds(arguments);
    EXPECT_TRUE(run.status.ExitedWith(64)) << arguments.front();
    EXPECT_TRUE(run.err.starts_with("caskro-odds: ") && run.err.find('\n') == run.err.size() - 1) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
