#include "casino/high_low.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "runtime/random.h"
#include "support/casino_fixture.h"

namespace casino {
namespace {

using testing_support::CasinoFixture;
using testing_support::ExpectedScreen;
using testing_support::GameOpening;

enum class Mode { kK, kMinutes };

struct HighLowCase {
  const char* name;
  Mode mode;
  int number1;
  int number2;
  std::string answer_keys;  // everything typed at the question
  bool won;
  // The default caller: 1200 K-bytes over 4 downloads (300 a download), 25 minutes.
  double download_k_after;
  std::int16_t downloads_after;
  std::int16_t time_bank_after;
  const char* result_line;
};

// Bets: 200 K-bytes, or 10 minutes.
const HighLowCase kCases[] = {
    {"lower, K-bytes win", Mode::kK, 10, 25, "l", true, 1000, 3, 25, "You now have 1000 K-Bytes DownLoaded."},
    {"lower, K-bytes loss", Mode::kK, 30, 25, "L", false, 1400, 5, 25, "You now have 1400 K-Bytes DownLoaded."},
    {"higher, K-bytes win", Mode::kK, 26, 25, "H", true, 1000, 3, 25, "You now have 1000 K-Bytes DownLoaded."},
    {"higher, K-bytes loss", Mode::kK, 24, 25, "h", false, 1400, 5, 25, "You now have 1400 K-Bytes DownLoaded."},
    {"equal, higher loses", Mode::kK, 20, 20, "h", false, 1400, 5, 25, "You now have 1400 K-Bytes DownLoaded."},
    {"equal, lower loses", Mode::kK, 20, 20, "l", false, 1400, 5, 25, "You now have 1400 K-Bytes DownLoaded."},
    {"lowest number 1", Mode::kK, 0, 20, "l", true, 1000, 3, 25, "You now have 1000 K-Bytes DownLoaded."},
    {"highest number 1", Mode::kK, 49, 29, "h", true, 1000, 3, 25, "You now have 1000 K-Bytes DownLoaded."},
    {"other keys ignored", Mode::kK, 10, 25, "x\r q7\x1b" "L", true, 1000, 3, 25,
     "You now have 1000 K-Bytes DownLoaded."},
    {"minutes win", Mode::kMinutes, 26, 25, "h", true, 1200, 4, 35, "You now have 35 Minutes in the Bank."},
    {"minutes loss", Mode::kMinutes, 24, 25, "h", false, 1200, 4, 15, "You now have 15 Minutes in the Time Bank."},
    {"minutes equal", Mode::kMinutes, 22, 22, "L", false, 1200, 4, 15, "You now have 15 Minutes in the Time Bank."},
    {"minutes, other keys ignored", Mode::kMinutes, 3, 27, "\rn?l", true, 1200, 4, 35,
     "You now have 35 Minutes in the Bank."},
};

// Per mode: question, reveal, number and outcome colours, then the stake and bet lines.
struct ModeTexts {
  int question, reveal, number, outcome, entry;
  const char* stake_line;
  const char* max_bet_line;
  const char* bet;
};

ModeTexts TextsFor(Mode mode) {
  if (mode == Mode::kK) {
    return {12, 14, 14, 15, 10, "You have 1200 K-Bytes Downloaded to Gamble with.", "Maximum Bet is 500 Credits.", "200"};
  }
  return {14, 12, 15, 11, 12, "You have 25 Minutes in the Time Bank to Gamble with.", "The Maximum Bet is 30 Minutes.",
          "10"};
}

class HighLowTest : public CasinoFixture, public ::testing::WithParamInterface<HighLowCase> {};

TEST_P(HighLowTest, WholeGame) {
  const HighLowCase& c = GetParam();
  const ModeTexts t = TextsFor(c.mode);
  WriteNode();
  const int draws[] = {c.number1, c.number2 - 20};
  runtime::ScriptRandomDraws(draws);
  const std::string mode_keys = c.mode == Mode::kK ? "" : "a2";
  fakes.line.Type(" " + mode_keys + "d" + t.bet + "\r" + c.answer_keys + " q ");
  ASSERT_EQ(RunCall(), 0);

  ExpectedScreen expected = GameOpening(" High / Low - Casino KRO!", t.stake_line, t.max_bet_line);
  expected.BetEntry(t.bet, t.entry).NewLine(2);
  expected.Line(10, "Number 1 is from [0..50].").Line(10, "Number 2 is " + std::to_string(c.number2) + ".").NewLine();
  // The caller's key is not echoed: the line ends with the prompt's blank.
  expected.Text(t.question, "Is Number 1 (L)ower or (H)igher than Number 2 : ").NewLine();
  expected.Text(t.reveal, "The Number was ").Line(t.number, std::to_string(c.number1) + ".");
  expected.Line(t.outcome, c.won ? "You Won!" : "You Lost...").Line(t.outcome, c.result_line);
  expected.NewLine().PressAnyKey();
  EXPECT_EQ(GameScreen(), expected.str());

  const UserRecordImage record = RecordAt(1);
  EXPECT_EQ(record.DownloadK().ToDouble(), c.download_k_after);
  EXPECT_EQ(record.Downloads(), c.downloads_after);
  EXPECT_EQ(record.TimeBank(), c.time_bank_after);
}

INSTANTIATE_TEST_SUITE_P(Cases, HighLowTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HighLowCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
}  // namespace casino
