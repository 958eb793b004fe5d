#include "casino/blackjack.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "runtime/random.h"
#include "support/casino_fixture.h"

namespace casino {
namespace {

using testing_support::CasinoFixture;
using testing_support::ExpectedScreen;
using testing_support::GameOpening;

enum class Mode { kK, kMinutes };

// The dealer's first card: the light shade block (176), then a blank.
const std::string kMark = "\xB0 ";

struct Turn {
  std::string dealer_hand;  // as shown, from the hidden-card mark on
  std::string player_hand;
  std::string keys;     // typed at "Take a Hit [Y/N] : "
  int player_card = 0;  // 0: the caller stands
  int dealer_card = 0;  // 0: the dealer does not draw in this turn
};

struct BlackJackCase {
  const char* name;
  Mode mode;
  std::array<int, 5> dealer;
  std::array<int, 5> player;
  std::vector<Turn> turns;
  std::vector<int> closing_draws;  // the dealer's draws after the turns
  std::string dealer_total;
  std::string player_total;
  std::string message;
  bool won;
};

const BlackJackCase kCases[] = {
    // The dealer is behind, yet draws nothing against a natural.
    {"caller's natural", Mode::kK, {2, 3, 2, 2, 2}, {1, 10, 3, 3, 3}, {}, {}, "5", "BlackJack!", "BLACKJACK !!!", true},
    {"caller's natural, ten first", Mode::kMinutes, {10, 10, 1, 1, 1}, {10, 1, 1, 1, 1}, {}, {}, "20", "BlackJack!",
     "BLACKJACK !!!", true},
    {"dealer's natural", Mode::kK, {1, 10, 5, 5, 5}, {5, 6, 10, 10, 10}, {}, {}, "BlackJack!", "11",
     "Dealer BlackJack.", false},
    {"both naturals", Mode::kMinutes, {10, 1, 2, 2, 2}, {1, 10, 2, 2, 2}, {}, {}, " - - - ", " - - - ",
     "Dealer BlackJack.", false},
    {"five cards against a dealer's 21",
     Mode::kK,
     {5, 6, 10, 9, 9},
     {1, 1, 10, 1, 1},
     {{kMark + " 6 ", " A  A ", "z\r Y", 10, 10},
      {kMark + " 6  F ", " A  A  F ", "y", 1, 0},
      {kMark + " 6  F ", " A  A  F  A ", "y", 1, 0}},
     {},
     "21",
     "14",
     "Five-Cards! You Win!",
     true},
    {"five cards each, level",
     Mode::kMinutes,
     {1, 1, 1, 1, 1},
     {1, 1, 1, 1, 1},
     {{kMark + " 1 ", " A  A ", "Y", 1, 1},
      {kMark + " 1  1 ", " A  A  A ", "Y", 1, 1},
      {kMark + " 1  1  1 ", " A  A  A  A ", "Y", 1, 1}},
     {},
     "5",
     "5",
     "Five-Cards! You Win!",
     true},
    {"tie", Mode::kK, {10, 8, 3, 3, 3}, {10, 8, 3, 3, 3}, {{kMark + " 8 ", " F  8 ", "n"}}, {}, "18", "18",
     "Dealer wins on a Tie...", false},
    {"stand behind, ace counts one", Mode::kMinutes, {5, 6, 1, 1, 1}, {1, 9, 1, 1, 1},
     {{kMark + " 6 ", " A  9 ", "x\rN"}}, {}, "11", "10", "You Lost...", false},
    {"dealer stops at five cards", Mode::kK, {1, 1, 1, 1, 1}, {5, 5, 9, 9, 9}, {{kMark + " 1 ", " 5  5 ", "n", 0, 1}},
     {1, 1}, "5", "10", "You beat him!", true},
    {"caller busts", Mode::kK, {10, 7, 2, 2, 2}, {10, 5, 10, 2, 2}, {{kMark + " 7 ", " F  5 ", "y", 10, 0}}, {},
     "17", "25", "You Busted!", false},
    {"dealer busts", Mode::kK, {10, 6, 10, 2, 2}, {10, 7, 2, 2, 2}, {{kMark + " 6 ", " F  7 ", "n", 0, 10}}, {},
     "26", "17", "Dealer Busts.", true},
    {"dealer busted, minutes", Mode::kMinutes, {10, 6, 10, 2, 2}, {10, 7, 2, 2, 2},
     {{kMark + " 6 ", " F  7 ", "N", 0, 10}}, {}, "26", "17", "Dealer Busted!", true},
    {"hits and draws to a tie",
     Mode::kMinutes,
     {10, 2, 3, 1, 1},
     {1, 5, 7, 4, 9},
     {{kMark + " 2 ", " A  5 ", "Y", 7, 3},
      {kMark + " 2  3 ", " A  5  7 ", "y", 4, 1},
      {kMark + " 2  3  1 ", " A  5  7  4 ", "n", 0, 1}},
     {},
     "17",
     "17",
     "Dealer wins on a Tie...",
     false},
};

struct ModeTexts {
  int entry, label, card, hit, draw, value;
  const char* stake_line;
  const char* max_bet_line;
  const char* bet;
};

ModeTexts TextsFor(Mode mode) {
  if (mode == Mode::kK) {
    return {15, 14, 13, 10, 9, 12, "You have 1200 K-Bytes Downloaded to Gamble with.", "Maximum Bet is 500 Credits.",
            "200"};
  }
  return {12, 10, 11, 14, 15, 14, "You have 25 Timebank minutes to Gamble with.", "The Maximum Bet is 30 Minutes.",
          "10"};
}

// The draws that deal the cards: the dealer's 10 from the top draw 15, the caller's from 10.
std::vector<int> DrawsFor(const BlackJackCase& c) {
  std::vector<int> draws;
  for (std::size_t i = 0; i < 5; ++i) {
    draws.push_back(c.dealer[i] == 10 ? 15 : c.dealer[i] - 1);
    draws.push_back(c.player[i] == 10 ? 10 : c.player[i] - 1);
  }
  return draws;
}

class BlackJackTest : public CasinoFixture, public ::testing::WithParamInterface<BlackJackCase> {};

TEST_P(BlackJackTest, WholeGame) {
  const BlackJackCase& c = GetParam();
  const ModeTexts t = TextsFor(c.mode);
  WriteNode();
  const std::vector<int> draws = DrawsFor(c);
  runtime::ScriptRandomDraws(draws);
  std::string keys = std::string(" ") + (c.mode == Mode::kK ? "" : "a2") + "b" + t.bet + "\r ";
  for (const Turn& turn : c.turns) keys += turn.keys;
  fakes.line.Type(keys + " q ");
  ASSERT_EQ(RunCall(), 0);

  ExpectedScreen expected = GameOpening(" BlackJack! - Casino KRO!", t.stake_line, t.max_bet_line);
  expected.BetEntry(t.bet, t.entry).PressAnyKey().Clear().NewLine(2);
  auto draw = [&](const char* text, int card) {
    expected.Text(t.draw, text).Text(t.draw, ".").Text(t.draw, ". ").Line(t.value, std::to_string(card));
  };
  for (const Turn& turn : c.turns) {
    expected.Text(t.label, "Dealer has : ").Text(t.card, turn.dealer_hand).NewLine(2);
    expected.Text(t.label, "Player has : ").Text(t.card, turn.player_hand).NewLine(2);
    // The answer is not echoed.
    expected.Text(t.hit, "Take a Hit [Y/N] : ");
    if (turn.player_card != 0) {
      expected.NewLine();
      draw("You just drew a .", turn.player_card);
    }
    if (turn.dealer_card != 0) {
      expected.NewLine();
      draw("The Dealer picks.", turn.dealer_card);
    }
  }
  for (int card : c.closing_draws) {
    expected.NewLine();
    draw("The Dealer picks.", card);
  }
  expected.NewLine(2).Text(11, "Dealer Total : ").Line(9, c.dealer_total);
  expected.Text(11, "Player Total : ").Line(9, c.player_total);
  expected.Line(15, c.message);

  const UserRecordImage record = RecordAt(1);
  if (c.mode == Mode::kK) {
    // 200 K-bytes either way; the caller averages 300 a download.
    expected.Line(15, c.won ? "You now have 1000 K-Bytes DownLoaded." : "You now have 1400 K-Bytes DownLoaded.");
    EXPECT_EQ(record.DownloadK().ToDouble(), c.won ? 1000.0 : 1400.0);
    EXPECT_EQ(record.Downloads(), c.won ? 3 : 5);
    EXPECT_EQ(record.TimeBank(), 25);
  } else {
    expected.Line(15, c.won ? "You now have 35 Minutes in your TimeBank." : "You now have 15 Minutes in your TimeBank.");
    EXPECT_EQ(record.DownloadK().ToDouble(), 1200.0);
    EXPECT_EQ(record.Downloads(), 4);
    EXPECT_EQ(record.TimeBank(), c.won ? 35 : 15);
  }
  expected.NewLine().PressAnyKey();
  EXPECT_EQ(GameScreen(), expected.str());
}

INSTANTIATE_TEST_SUITE_P(Cases, BlackJackTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BlackJackCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace casino
