/*
 * Plays whole Number Guess games through the door with a scripted target and typed-ahead keys,
 * then checks the screen and the saved user record. Each row of kCases supplies the guesses, the
 * replies and the final balances; TextsFor adds what depends on the stake. The same entries build
 * both the keys and the expected screen, so the two cannot drift apart.
 */
#include "casino/number_guess.h"

#include <gtest/gtest.h>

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

// These strings must stay above kCases: objects in one file are initialized in order, and the
// table copies them.
const std::string kHigh = "Your Guess was Too High!";
const std::string kLow = "Your Guess was Too Low!";
const std::string kGot = "You Got it!";

struct Entry {
  std::string typed;
  std::string reply;  // empty: the entry does not count
  // Defaults to typed, which must therefore be declared first. It is given only where the screen
  // differs from the keys: "1234" shows "123" and a bell, and counts as 123.
  std::string echo = typed;
};

// The balances are those in the record after the call. A 200 K win from 1200 leaves 1000 and one
// download fewer, a loss 1400 and one more; 10 minutes turn 25 into 35 or 15.
struct NumberGuessCase {
  const char* name;
  Mode mode;
  int target;
  std::vector<Entry> entries;
  bool won;
  // The default caller: 1200 K-bytes over 4 downloads (300 a download), 25 minutes.
  double download_k_after;
  std::int16_t downloads_after;
  std::int16_t time_bank_after;
  const char* result_line;
};

// Bets: 200 K-bytes, or 10 minutes.
const NumberGuessCase kCases[] = {
    {"found on the eighth try",
     Mode::kK,
     250,
     {{"100", kLow},
      {"400", kHigh},
      {"200", kLow},
      {"300", kHigh},
      {"225", kLow},
      {"275", kHigh},
      {"240", kLow},
      {"250", kGot}},
     true,
     1000,
     3,
     25,
     "You now have 1000 K-Bytes DownLoaded."},
    {"eight misses",
     Mode::kMinutes,
     250,
     {{"0", kLow},
      {"1", kLow},
      {"249", kLow},
      {"499", kHigh},
      {"500", kHigh},
      {"251", kHigh},
      {"3", kLow},
      {"498", kHigh}},
     false,
     1200,
     4,
     15,
     "You now have 15 Time Bank Minutes."},
    {"entries that do not count",
     Mode::kK,
     7,
     {{"ab", ""},
      {"501", ""},
      {"999", ""},
      {"-1", ""},
      {"", ""},
      {"$", ""},
      {"1 ", ""},
      {" 5", kLow},
      {"1234", kHigh, "123\a"},
      {"$1F", kHigh},
      {"$7", kGot}},
     true,
     1000,
     3,
     25,
     "You now have 1000 K-Bytes DownLoaded."},
    {"500 above the highest target",
     Mode::kMinutes,
     499,
     {{"500", kHigh}, {"499", kGot}},
     true,
     1200,
     4,
     35,
     "You now have 35 Time Bank Minutes."},
    {"hexadecimal FF, then the lowest target",
     Mode::kK,
     0,
     {{"$FF", kHigh}, {"0", kGot}},
     true,
     1000,
     3,
     25,
     "You now have 1000 K-Bytes DownLoaded."},
    {"loss in K-bytes",
     Mode::kK,
     123,
     {{"1", kLow}, {"2", kLow}, {"3", kLow}, {"4", kLow}, {"5", kLow}, {"6", kLow}, {"7", kLow}, {"8", kLow}},
     false,
     1400,
     5,
     25,
     "You now have 1400 K-Bytes DownLoaded."},
};

struct ModeTexts {
  int entry, announcement, prompt, reply;
  const char* stake_line;
  const char* max_bet_line;
  const char* bet;
};

// The stake line must match the default caller's balances, and bet must match the stake that the
// results in kCases were worked out from.
ModeTexts TextsFor(Mode mode) {
  if (mode == Mode::kK) {
    return {12, 13, 10, 15, "You have 1200 K-Bytes Downloaded to Gamble with.", "Maximum Bet is 500 Credits.", "200"};
  }
  return {10, 10, 11, 10, "You have 25 Time Bank Minutes to Gamble with.", "The Maximum Bet is 30 Minutes.", "10"};
}

class NumberGuessTest : public CasinoFixture, public ::testing::WithParamInterface<NumberGuessCase> {};

TEST_P(NumberGuessTest, WholeGame) {
  const NumberGuessCase& c = GetParam();
  const ModeTexts t = TextsFor(c.mode);
  WriteNode();
  const int draws[] = {c.target};
  runtime::ScriptRandomDraws(draws);
  std::string keys = std::string(" ") + (c.mode == Mode::kK ? "" : "a2") + "c" + t.bet + "\r";
  // Enter follows even an empty entry, which is how the "" row submits a blank guess.
  for (const Entry& entry : c.entries) keys += entry.typed + "\r";
  // Had the game asked for more guesses, these keys would go into them and the call would not end.
  fakes.line.Type(keys + " q ");
  ASSERT_EQ(RunCall(), 0);

  ExpectedScreen expected = GameOpening(" Number Guess - Casino KRO!", t.stake_line, t.max_bet_line);
  expected.BetEntry(t.bet, t.entry).NewLine(2).Line(t.announcement, "Number 1 is from [0..500].").NewLine();
  for (const Entry& entry : c.entries) {
    // The prompt comes back for every entry, but a reply follows only one that counts. The row
    // with seven uncounted entries has eleven in all and still wins, since only four use up a
    // guess.
    expected.Text(t.prompt, "Enter Selection : ").Echo(entry.echo).NewLine();
    if (!entry.reply.empty()) expected.Line(t.reply, entry.reply);
  }
  expected.Line(9, c.won ? "You Won!" : "You Lost...").Line(9, c.result_line).NewLine().PressAnyKey();
  const std::string screen = GameScreen();
  EXPECT_EQ(screen, expected.str());
  if (!c.won) {
    // The hidden number is not revealed after the guesses.
    const std::string after_guesses = screen.substr(screen.rfind("Enter Selection : "));
    // The searched text includes the last entry and the result line, so a losing row needs a
    // target whose digits appear in neither: 250 is fine beside "498" and "15 Time Bank Minutes",
    // but 5 would fail.
    EXPECT_EQ(after_guesses.find(std::to_string(c.target)), std::string::npos) << after_guesses;
  }

  // All three balances are compared in both modes, so a bet in minutes that touched the downloads
  // would fail too.
  const UserRecordImage record = RecordAt(1);
  EXPECT_EQ(record.DownloadK().ToDouble(), c.download_k_after);
  EXPECT_EQ(record.Downloads(), c.downloads_after);
  EXPECT_EQ(record.TimeBank(), c.time_bank_after);
}

INSTANTIATE_TEST_SUITE_P(Cases, NumberGuessTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<NumberGuessCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "eight misses" becomes "eight_misses"; names must still differ
                             // after that. The cast keeps isalnum defined for negative chars.
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace casino
