// caskro-odds: the real games against the exact values of their rules, the
// picture as an SVG document, and the sums of a call log.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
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

// The picture, as the program writes it, is an SVG document with a titled
// panel per game, titled axes and a legend for both strategies.
TEST(OddsChartTest, SvgParsesAsSvg) {
  TempDir dir;
  const std::string svg = (dir.path() / "odds.svg").string();
  ChildSetup setup;
  setup.program = testing_support::ToolPath("caskro-odds");
  setup.arguments = {"--rounds", "300", "--svg", svg};
  ChildProcess odds_run(std::move(setup));
  const testing_support::ExitStatus status = odds_run.Finish(std::chrono::seconds(120));
  ASSERT_TRUE(status.exited) << status.Describe();
  ASSERT_LE(status.code, 1) << odds_run.StandardError();

  const std::string check =
      "import sys, xml.etree.ElementTree as ET\n"
      "ns = {'s': 'http://www.w3.org/2000/svg'}\n"
      "root = ET.parse(sys.argv[1]).getroot()\n"
      "assert root.tag == '{http://www.w3.org/2000/svg}svg', root.tag\n"
      "texts = [''.join(t.itertext()) for t in root.iter('{http://www.w3.org/2000/svg}text')]\n"
      "for title in ['High / Low', 'Number Guess', 'BlackJack', 'rounds played', \"caller's balance, in bets\"]:\n"
      "    assert title in texts, title\n"
      "assert texts.count('rounds played') == 3\n"
      "panels = [g for g in root.iter('{http://www.w3.org/2000/svg}g') if g.get('class') == 'panel']\n"
      "assert len(panels) == 3, len(panels)\n"
      "for panel in panels:\n"
      "    assert len(panel.findall('s:polygon', ns)) == 2 and len(panel.findall('s:polyline', ns)) == 2\n"
      "    for line in panel.findall('s:polyline', ns):\n"
      "        assert len(line.get('points').split()) == 100\n"
      "legend = [g for g in root.iter('{http://www.w3.org/2000/svg}g') if g.get('class') == 'legend']\n"
      "legend_text = ' '.join(''.join(t.itertext()) for t in legend[0].iter('{http://www.w3.org/2000/svg}text'))\n"
      "assert 'careful caller' in legend_text and 'naive caller' in legend_text, legend_text\n";
  dir.Write("check.py", check);
  ChildSetup python;
  python.program = "/usr/bin/env";
  python.arguments = {"python3", (dir.path() / "check.py").string(), svg};
  ChildProcess parser(std::move(python));
  const testing_support::ExitStatus parsed = parser.Finish(std::chrono::seconds(60));
  EXPECT_TRUE(parsed.ExitedWith(0)) << parsed.Describe() << "\n" << parser.StandardError();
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

std::string Fixture() {
  return testing_support::ReadFile(std::filesystem::path(CASKRO_SOURCE_DIR) / "tests/data/call_log.txt");
}

TEST(OddsLogTest, SumsOfAFixtureLog) {
  odds::LogSummary summary;
  summary.Read(Fixture());
  EXPECT_EQ(summary.lines, 13);
  // The line that is no event, the unended quote, an unknown game, a stake
  // that is no number.
  EXPECT_EQ(summary.skipped, 4);
  EXPECT_EQ(summary.calls, 2);
  const odds::LogGames& high_low = summary.games[0];
  const odds::LogGames& number_guess = summary.games[1];
  const odds::LogGames& blackjack = summary.games[2];
  EXPECT_EQ(high_low.rounds, 2);
  EXPECT_EQ(high_low.won, 1);
  EXPECT_EQ(high_low.staked[0], 35);
  EXPECT_EQ(high_low.to_house[0], 15);
  EXPECT_EQ(high_low.staked[1], 0);
  EXPECT_EQ(number_guess.rounds, 1);
  EXPECT_EQ(number_guess.won, 1);
  EXPECT_EQ(number_guess.to_house[1], -30);
  EXPECT_EQ(blackjack.rounds, 2);
  EXPECT_EQ(blackjack.won, 1);
  EXPECT_EQ(blackjack.to_house[0], -100);
  EXPECT_EQ(blackjack.to_house[1], 5);

  // Two logs of one node are summed as one.
  summary.Read(Fixture());
  EXPECT_EQ(summary.games[0].to_house[0], 30);
}

// The program's summary of the fixture: each game's row with the expected
// values of its bets beside the real ones.
TEST(OddsLogTest, ProgramSumsUpLogs) {
  ChildSetup setup;
  setup.program = testing_support::ToolPath("caskro-odds");
  setup.arguments = {"--log", (std::filesystem::path(CASKRO_SOURCE_DIR) / "tests/data/call_log.txt").string()};
  ChildProcess odds_run(std::move(setup));
  // Working out the odds takes a second of CPU, which a loaded machine may spread over many.
  ASSERT_TRUE(odds_run.Finish(std::chrono::minutes(2)).ExitedWith(0)) << odds_run.StandardError();
  const std::string out = odds_run.StandardOutput();
  EXPECT_NE(out.find("1 call log, 13 lines (4 not read), 2 calls, 5 games"), std::string::npos) << out;
  // High / Low: 35 K bet; careful callers would have taken 35 * 0.08 from
  // the house, naive ones lost 35 * 0.02 to it.
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(High / Low +2 +50\.0% +54\.0% / 49\.0% +\+15 +-3 / \+1 +\+0 +\+0 / \+0\n)")))
      << out;
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(Number Guess +1 +100\.0% +51\.0% / 1\.6% +\+0 +\+0 / \+0 +-30 +-1 / \+29\n)")))
      << out;
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(BlackJack +2 +50\.0% +45\.4% / 42\.5% +-100 +\+9 / \+15 +\+5 +\+0 / \+1\n)")))
      << out;
}

// The door's own log of a call, as the door writes it, read back: a game in
// each mode is summed where it belongs, and no line is left unread.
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
  const odds::LogGames& high_low = summary.games[0];
  EXPECT_EQ(high_low.rounds, 2);
  EXPECT_EQ(high_low.won, (k_game.won ? 1 : 0) + (minutes_game.won ? 1 : 0));
  EXPECT_EQ(high_low.staked[0], 10);
  EXPECT_EQ(high_low.staked[1], 5);
  EXPECT_EQ(high_low.to_house[0], k_game.won ? -10 : 10);
  EXPECT_EQ(high_low.to_house[1], minutes_game.won ? -5 : 5);
}

TEST(OddsCommandLineTest, BadUsageIsOneLineAndStatus64) {
  const std::vector<std::vector<std::string>> command_lines = {
      {"--rounds", "0"}, {"--rounds", "12x"}, {"--rounds", "-5"}, {"--seed", "x"},
      {"--log"},         {"--log", "--rounds", "5", "f"},       {"--frobnicate"}, {"extra"},
  };
  for (const auto& arguments : command_lines) {
    ChildSetup setup;
    setup.program = testing_support::ToolPath("caskro-odds");
    setup.arguments = arguments;
    ChildProcess odds_run(std::move(setup));
    EXPECT_TRUE(odds_run.Finish().ExitedWith(64)) << arguments.front();
    const std::string error = odds_run.StandardError();
    EXPECT_TRUE(error.starts_with("caskro-odds: ") && error.find('\n') == error.size() - 1) << error;
    EXPECT_EQ(odds_run.StandardOutput(), "");
  }
}

}  // namespace
