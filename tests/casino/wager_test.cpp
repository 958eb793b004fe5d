/*
 * Checks how a bet is asked for and how a game's result is booked, down to the bytes and colours
 * the caller is sent. The table tests call EnterWager and SettleWager directly: Prepare sets the
 * globals they read, the keys are typed ahead, and the output is compared with a screen built
 * alongside. Other tests play a whole call, where limits and balances come from the node's files
 * and the result is read back from the saved record. Bets are in K-bytes or in time bank minutes,
 * and a bet must leave the other balance alone.
 */
#include "casino/wager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "casino/config.h"
#include "casino/screen.h"
#include "door/door_state.h"
#include "runtime/random.h"
#include "runtime/real48.h"
#include "support/casino_fixture.h"

namespace casino {
namespace {

using testing_support::CasinoFixture;
using testing_support::ExpectedScreen;
using testing_support::GameOpening;
using testing_support::NodeSetup;
using testing_support::Sgr;

const std::string kInvalid = "Invalid Integer!";
const std::string kTooMany = "You don't have that many!";
const std::string kLimit = "Bet Limit Exceeded!";
// Blackjack words its limit in this way for minutes; for K-bytes it uses kLimit like the other
// games.
const std::string kBlackJackMinutesLimit = "Exceeds Bet Limit!";

class WagerTest : public CasinoFixture {
 protected:
  // The caller's record and the door's limits as the loaded call would hold them.
  void Prepare(GambleMode mode, double download_k, std::int16_t time_bank, std::int16_t max_bet) {
    // Each case starts from a fresh door, its last colour 15 on 0.
    door::DoorInit();
    GoRemote();
    CurrentGambleMode = mode;
    // The expected screens start from this colour too, ExpectedScreen(15, 0), so the two must be
    // changed together.
    CurrentForeground = 15;
    CurrentBackground = 0;
    CurrentBlink = 0;
    UserRecord = UserRecordImage{};
    UserRecord.SetDownloadK(runtime::Real48::FromDouble(download_k));
    UserRecord.SetTimeBank(time_bank);
    // The limit of the other mode is 0, so code that read the wrong one would refuse a bet above 0
    // and be noticed.
    CasinoConfig.MaxBetK = mode == GambleMode::kDownloadKBytes ? max_bet : 0;
    CasinoConfig.MaxBetMinutes = mode == GambleMode::kTimeBankMinutes ? max_bet : 0;
    ClearOutput();
  }
};

// ---- EnterWager ----

struct Attempt {
  std::string typed;
  std::vector<std::string> messages;  // none: accepted
  // Copies typed unless a case gives its own echo. It has to stay declared after typed, which must
  // be set first.
  std::string echo = typed;
};

struct EntryCase {
  const char* name;
  CasinoGame game;
  GambleMode mode;
  // Colour of the echoed entry; it depends on both the game and the mode.
  int entry_color;
  double download_k;
  std::int16_t time_bank;
  std::int16_t max_bet;
  std::vector<Attempt> attempts;
  Wager accepted;
};

constexpr GambleMode kK = GambleMode::kDownloadKBytes;
constexpr GambleMode kMinutes = GambleMode::kTimeBankMinutes;
constexpr CasinoGame kHighLow = CasinoGame::kHighLow;
constexpr CasinoGame kNumberGuess = CasinoGame::kNumberGuess;
constexpr CasinoGame kBlackJack = CasinoGame::kBlackJack;

// The stake is compared with its fraction, so 99.5 refuses 100 and takes 99. 1201 over a stake of
// 1200 and a limit of 500 draws both messages, the stake's first. Blanks before a number pass, one
// behind it does not; $1F is read as 31; 2147483648 is one more than a signed 32-bit integer
// holds. An entry takes 20 characters: the 21st, a 7, is answered with a bell and dropped, so the
// bet is 0.
const EntryCase kEntryCases[] = {
    {"maximum accepted", kHighLow, kK, 10, 1200, 0, 500, {{"500", {}}}, 500},
    {"one above maximum", kHighLow, kK, 10, 1200, 0, 500, {{"501", {kLimit}}, {"500", {}}}, 500},
    {"fractional stake", kHighLow, kK, 10, 99.5, 0, 500, {{"100", {kTooMany}}, {"99", {}}}, 99},
    {"above both", kHighLow, kK, 10, 1200, 0, 500, {{"1201", {kTooMany, kLimit}}, {"0", {}}}, 0},
    {"stake in minutes", kHighLow, kMinutes, 12, 0, 25, 30, {{"26", {kTooMany}}, {"25", {}}}, 25},
    {"maximum in minutes", kHighLow, kMinutes, 12, 0, 100, 30, {{"31", {kLimit}}, {"30", {}}}, 30},
    {"above both, blackjack minutes", kBlackJack, kMinutes, 12, 0, 25, 30,
     {{"40", {kTooMany, kBlackJackMinutesLimit}}, {"7", {}}}, 7},
    {"not integers", kHighLow, kK, 10, 1200, 0, 500,
     {{"", {kInvalid}},
      {"abc", {kInvalid}},
      {"12 ", {kInvalid}},
      {"2147483648", {kInvalid}},
      {"99999999999999999999", {kInvalid}},
      {"1.5", {kInvalid}},
      {"12", {}}},
     12},
    {"hexadecimal", kNumberGuess, kK, 12, 1200, 0, 500, {{"$1F", {}}}, 31},
    {"leading blanks and plus", kNumberGuess, kK, 12, 1200, 0, 500, {{"  +5", {}}}, 5},
    {"negative in K-bytes", kBlackJack, kK, 15, 1200, 0, 500, {{"-5", {kInvalid}}, {"0", {}}}, 0},
    {"negative in minutes", kNumberGuess, kMinutes, 10, 0, 25, 30, {{"-5", {kInvalid}}, {"0", {}}}, 0},
    {"21st character", kHighLow, kK, 10, 1200, 0, 500,
     {{"000000000000000000007", {}, "00000000000000000000\a"}}, 0},
    // Each game's entry colour and limit message in each mode.
    {"high/low K", kHighLow, kK, 10, 1200, 0, 500, {{"x", {kInvalid}}, {"501", {kLimit}}, {"1", {}}}, 1},
    {"high/low minutes", kHighLow, kMinutes, 12, 0, 100, 30, {{"x", {kInvalid}}, {"31", {kLimit}}, {"1", {}}}, 1},
    {"number guess K", kNumberGuess, kK, 12, 1200, 0, 500, {{"x", {kInvalid}}, {"501", {kLimit}}, {"1", {}}}, 1},
    {"number guess minutes", kNumberGuess, kMinutes, 10, 0, 100, 30,
     {{"x", {kInvalid}}, {"31", {kLimit}}, {"1", {}}}, 1},
    {"blackjack K", kBlackJack, kK, 15, 1200, 0, 500, {{"x", {kInvalid}}, {"501", {kLimit}}, {"1", {}}}, 1},
    {"blackjack minutes", kBlackJack, kMinutes, 12, 0, 100, 30,
     {{"x", {kInvalid}}, {"31", {kBlackJackMinutesLimit}}, {"1", {}}}, 1},
};

TEST_F(WagerTest, EnterWagerTable) {
  for (const EntryCase& c : kEntryCases) {
    SCOPED_TRACE(c.name);
    Prepare(c.mode, c.download_k, c.time_bank, c.max_bet);
    std::string keys;
    ExpectedScreen expected(15, 0);
    for (const Attempt& attempt : c.attempts) {
      // The carriage return ends an entry. Keys and expected screen grow in step, so a refusal
      // missing or out of order shifts everything after it.
      keys += attempt.typed + "\r";
      expected.BetEntry(attempt.echo, c.entry_color, attempt.messages);
    }
    fakes.line.Type(keys);
    Wager wager = -1;
    ASSERT_EQ(Run([&] { wager = EnterWager(c.game); }), 0);
    EXPECT_EQ(wager, c.accepted);
    EXPECT_EQ(sent(), expected.str());
    // Every key was used: nothing is read past the accepted entry.
    EXPECT_FALSE(fakes.line.HasInput());
  }
}

// With -5 minutes even a bet of 0 is above the stake, and a negative bet is invalid, so no entry
// can pass. -1 draws both messages, being negative and still above -5. The run ends with 1 when
// the carrier drops, after the prompt has been sent once more.
TEST_F(WagerTest, NegativeStakeNeverAcceptsAndTheCallerCanOnlyHangUp) {
  Prepare(kMinutes, 0, -5, 30);
  fakes.line.Type("0\rabc\r-1\r");
  fakes.line.HangUpWhenKeysRunOut();
  EXPECT_EQ(Run([] { EnterWager(kNumberGuess); }), 1);
  ExpectedScreen expected(15, 0);
  expected.BetEntry("0", 10, {kTooMany}).BetEntry("abc", 10, {kInvalid}).BetEntry("-1", 10, {kInvalid, kTooMany});
  expected.Text(13, "How much do you want to gamble : ");
  EXPECT_EQ(sent(), expected.str());
}

// 0 is above a maximum of -1 and a negative bet is invalid, so no entry passes here either. Unlike
// in the table, abc draws the limit message as well. No bet is settled, so the record must still
// hold 1200 K-bytes and 4 downloads after the hang-up.
TEST_F(WagerTest, NegativeMaximumNeverAcceptsAndTheStakeStays) {
  NodeSetup setup;
  setup.max_bet_k = "-1";
  WriteNode(setup);
  fakes.line.Type(" d0\rabc\r7\r");
  fakes.line.HangUpWhenKeysRunOut();
  EXPECT_EQ(RunCall(), 1);
  EXPECT_EQ(report(), "Program terminated\r\nHalt code = 1\r\nCarrier LOST!\r\n");
  ExpectedScreen expected = GameOpening(" High / Low - Casino KRO!", "You have 1200 K-Bytes Downloaded to Gamble with.",
                                        "Maximum Bet is -1 Credits.");
  expected.BetEntry("0", 10, {kLimit}).BetEntry("abc", 10, {kInvalid, kLimit}).BetEntry("7", 10, {kLimit});
  expected.Text(13, "How much do you want to gamble : ");
  EXPECT_EQ(GameScreen(), expected.str());
  EXPECT_EQ(RecordAt(1).DownloadK().ToDouble(), 1200.0);
  EXPECT_EQ(RecordAt(1).Downloads(), 4);
}

// ---- SettleWager ----

struct SettleCase {
  const char* name;
  CasinoGame game;
  GambleMode mode;
  double download_k;
  // The average the recount divides by; at 0 there is no recount and the count stays.
  std::int16_t k_per_download;
  std::int16_t downloads;
  std::int16_t time_bank;
  bool won;
  Wager wager;
  double download_k_after;
  std::int16_t downloads_after;
  std::int16_t time_bank_after;
  const char* line;
};

// A win lowers the K-byte tally but raises the bank. The recount is tally over average, rounded:
// 1050 / 300 = 3.5 gives 4, 1049 / 300 = 3.497 gives 3. 99.5 - 99 leaves 0.5 in the record though
// the line says 1. Count and bank are held within 16 bits: 40000 / 1 becomes 32767, and -32760 -
// 30 = -32790 becomes -32768.
const SettleCase kSettleCases[] = {
    {"bet 0 recounts, 3.5 rounds up", kHighLow, kK, 1050, 300, 0, 9, true, 0, 1050, 4, 9,
     "You now have 1050 K-Bytes DownLoaded."},
    {"bet 0 recounts down", kNumberGuess, kK, 1049, 300, 7, 9, false, 0, 1049, 3, 9,
     "You now have 1049 K-Bytes DownLoaded."},
    {"win lowers the tally", kBlackJack, kK, 1200, 300, 4, 9, true, 150, 1050, 4, 9,
     "You now have 1050 K-Bytes DownLoaded."},
    {"loss raises the tally", kHighLow, kK, 1000, 300, 4, 9, false, 49, 1049, 3, 9,
     "You now have 1049 K-Bytes DownLoaded."},
    {"fraction kept", kHighLow, kK, 99.5, 100, 1, 9, true, 99, 0.5, 0, 9, "You now have 1 K-Bytes DownLoaded."},
    {"no average: count stays", kNumberGuess, kK, 500, 0, 7, 9, false, 10, 510, 7, 9,
     "You now have 510 K-Bytes DownLoaded."},
    {"recount held at the top", kHighLow, kK, 40000, 1, 2, 9, false, 0, 40000, 32767, 9,
     "You now have 40000 K-Bytes DownLoaded."},
    {"recount held at the bottom", kHighLow, kK, -40000, 1, 2, 9, true, 0, -40000, -32768, 9,
     "You now have -40000 K-Bytes DownLoaded."},
    {"high/low minutes win", kHighLow, kMinutes, 1200, 300, 4, 25, true, 10, 1200, 4, 35,
     "You now have 35 Minutes in the Bank."},
    {"high/low minutes loss", kHighLow, kMinutes, 1200, 300, 4, 25, false, 10, 1200, 4, 15,
     "You now have 15 Minutes in the Time Bank."},
    {"number guess minutes win", kNumberGuess, kMinutes, 1200, 300, 4, 25, true, 10, 1200, 4, 35,
     "You now have 35 Time Bank Minutes."},
    {"number guess minutes loss", kNumberGuess, kMinutes, 1200, 300, 4, 25, false, 10, 1200, 4, 15,
     "You now have 15 Time Bank Minutes."},
    {"blackjack minutes win", kBlackJack, kMinutes, 1200, 300, 4, 25, true, 10, 1200, 4, 35,
     "You now have 35 Minutes in your TimeBank."},
    {"blackjack minutes loss", kBlackJack, kMinutes, 1200, 300, 4, 25, false, 25, 1200, 4, 0,
     "You now have 0 Minutes in your TimeBank."},
    {"time bank held at the top", kNumberGuess, kMinutes, 0, 100, 0, 32760, true, 10, 0, 0, 32767,
     "You now have 32767 Time Bank Minutes."},
    {"time bank held at the bottom", kBlackJack, kMinutes, 0, 100, 0, -32760, false, 30, 0, 0, -32768,
     "You now have -32768 Minutes in your TimeBank."},
};

TEST_F(WagerTest, SettleWagerTable) {
  for (const SettleCase& c : kSettleCases) {
    SCOPED_TRACE(c.name);
    Prepare(c.mode, c.download_k, c.time_bank, 500);
    // Prepare does not set the average and starts the record from blank, so this and the count
    // have to follow it.
    KPerDownload = c.k_per_download;
    UserRecord.SetDownloads(c.downloads);
    ASSERT_EQ(Run([&] {
                // The line comes out in whatever colour the game set.
                SetColor(11, 0);
                SettleWager(c.game, c.won, c.wager);
              }),
              0);
    // The balances of both modes are checked in each case, so a bet in minutes that touched the
    // K-bytes or the count would show.
    EXPECT_EQ(UserRecord.DownloadK().ToDouble(), c.download_k_after);
    EXPECT_EQ(UserRecord.Downloads(), c.downloads_after);
    EXPECT_EQ(UserRecord.TimeBank(), c.time_bank_after);
    EXPECT_EQ(sent(), Sgr(11) + c.line + "\r\n");
  }
}

// ---- The same through whole calls: the average comes from the loaded record ----

class WholeCallSettlementTest : public CasinoFixture {
 protected:
  // One High / Low game that Number 1 = 10 below Number 2 = 25 settles.
  void PlayHighLow(const testing_support::Caller& caller, const std::string& game_keys) {
    NodeSetup setup;
    setup.callers = {caller};
    setup.first_name = "DAN";
    setup.last_name = "BROWN";
    WriteNode(setup);
    const int draws[] = {10, 5};
    runtime::ScriptRandomDraws(draws);
    fakes.line.Type(" " + game_keys + " q ");
    ASSERT_EQ(RunCall(), 0);
    // A run-time error during the settlement or the save would change the halt code and the last
    // line here.
    EXPECT_EQ(report(), "Program terminated\r\nHalt code = 0\r\nNormal Termination\r\n");
  }
};

// The bet moves no K-bytes, yet the saved count goes from 2 to 11: the recount replaces the old
// number instead of adding to it.
TEST_F(WholeCallSettlementTest, BetOfZeroStillRecounts) {
  // No uploads: the average is 100 whatever the tally, so 1050 K-bytes count 11 (10.5 up).
  PlayHighLow({"DAN BROWN", 0, 1050, 0, 2, 0}, "d0\rl");
  EXPECT_EQ(RecordAt(0).DownloadK().ToDouble(), 1050.0);
  EXPECT_EQ(RecordAt(0).Downloads(), 11);
  EXPECT_NE(GameScreen().find("You now have 1050 K-Bytes DownLoaded.\r\n"), std::string::npos);
}

// 1 / 3 rounds to 0, and dividing by that average would end the call with an error. The bet still
// counts, 1 - 1 = 0 K-bytes, while the 3 downloads stay.
TEST_F(WholeCallSettlementTest, ZeroAverageLeavesTheCountAndCompletes) {
  // 1 K-byte over 3 downloads averages 0.
  PlayHighLow({"DAN BROWN", 10, 1, 1, 3, 0}, "d1\rl");
  EXPECT_EQ(RecordAt(0).DownloadK().ToDouble(), 0.0);
  EXPECT_EQ(RecordAt(0).Downloads(), 3);
  EXPECT_NE(GameScreen().find("You now have 0 K-Bytes DownLoaded.\r\n"), std::string::npos);
}

// 100000 / 32767 is 3.05, which rounds to 3. The count was 1 before, so a recount that was left
// out would show as well.
TEST_F(WholeCallSettlementTest, AverageAboveSixteenBitsIsHeld) {
  // 100000 over 1 download is held at 32767, so the recount is 3, not negative.
  PlayHighLow({"DAN BROWN", 10, 100000, 1, 1, 0}, "d0\rl");
  EXPECT_EQ(RecordAt(0).Downloads(), 3);
}

// The game is played for minutes: 32760 + 10 = 32770 does not fit 16 bits and is held at 32767, in
// the saved record and in the line the caller reads.
TEST_F(WholeCallSettlementTest, TimeBankWinHeldAtTheTop) {
  PlayHighLow({"DAN BROWN", 0, 0, 0, 0, 32760}, "a2d10\rl");
  EXPECT_EQ(RecordAt(0).TimeBank(), 32767);
  EXPECT_NE(GameScreen().find("You now have 32767 Minutes in the Bank.\r\n"), std::string::npos);
}

}  // namespace
}  // namespace casino
