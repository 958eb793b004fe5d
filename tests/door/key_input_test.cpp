#include "door/key_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/color_output.h"
#include "support/door_fixture.h"

namespace door {
namespace {

using testing_support::DoorFixture;
using testing_support::FakeClock;

class KeyInputTest : public DoorFixture {
 protected:
  std::string InputLineResult(int max_length) {
    std::string result;
    EXPECT_EQ(Run([&] { result = InputLine(max_length).str(); }), 0);
    return result;
  }
};

TEST_F(KeyInputTest, FullLineRingsTheBellAndDropsTheKey) {
  GoRemote();
  fakes.line.Type("1234\r");
  EXPECT_EQ(InputLineResult(3), "123");
  EXPECT_EQ(sent(), "123\a\r\n");
}

TEST_F(KeyInputTest, MaxLengthZeroRingsForEveryKey) {
  GoRemote();
  fakes.line.Type("ab\r");
  EXPECT_EQ(InputLineResult(0), "");
  EXPECT_EQ(sent(), "\a\a\r\n");
}

TEST_F(KeyInputTest, RubOutOnlyWhenTheLineHoldsSomething) {
  GoRemote();
  fakes.line.Type(std::string("\b") + "ab" + "\x10" + "\x7f" + "\b" + "c\r");
  EXPECT_EQ(InputLineResult(20), "c");
  EXPECT_EQ(sent(), "ab\b \b\b \bc\r\n");
}

TEST_F(KeyInputTest, ControlKeysIgnoredOthersKept) {
  GoRemote();
  fakes.line.Type(std::string("\t\x1b", 2) + std::string("\0\a\n\f", 4) + "x\xC8Y\r");
  EXPECT_EQ(InputLineResult(20), std::string("\0\a\n\fxY", 6));
  EXPECT_EQ(sent(), std::string("\0\a\n\fxY\r\n", 8));
}

// What each of the 256 keys does in the editor, typed between two letters:
// kept and echoed, ignored without an echo, a rub-out of the letter before
// it, or the end of the line.
TEST_F(KeyInputTest, EveryKeyIsKeptIgnoredARubOutOrTheEndOfTheLine) {
  enum class Effect { kKept, kIgnored, kRubOut, kEnd };
  // The keys a caller may put in a line: NUL, BEL, LF, VT, FF, 29 to 31 and
  // the printable ones. The other control keys and the whole upper half are
  // kept out of it.
  auto documented = [](int key) {
    if (key == 8 || key == 16 || key == 127) return Effect::kRubOut;
    if (key == 13) return Effect::kEnd;
    if (key == 0 || key == 7 || (key >= 10 && key <= 12) || (key >= 29 && key <= 126)) return Effect::kKept;
    return Effect::kIgnored;
  };
  GoRemote();
  for (int key = 0; key < 256; ++key) {
    SCOPED_TRACE(key);
    const std::string typed = std::string(1, static_cast<char>(key));
    ClearOutput();
    fakes.line.Type("a" + typed + "b\r");
    std::string line;
    ASSERT_EQ(Run([&] { line = InputLine(20).str(); }), 0);
    const std::string echo = sent();
    const bool rest_unread = fakes.line.HasInput();
    switch (documented(key)) {
      case Effect::kKept:
        EXPECT_EQ(line, "a" + typed + "b");
        EXPECT_EQ(echo, "a" + typed + "b\r\n");
        break;
      case Effect::kIgnored:
        EXPECT_EQ(line, "ab");
        EXPECT_EQ(echo, "ab\r\n");
        break;
      case Effect::kRubOut:
        EXPECT_EQ(line, "b");
        EXPECT_EQ(echo, "a\b \bb\r\n");
        break;
      case Effect::kEnd:
        EXPECT_EQ(line, "a");
        EXPECT_EQ(echo, "a\r\n");
        EXPECT_TRUE(rest_unread);
        break;
    }
    // What the end of the line left unread goes, so the next key starts afresh.
    if (rest_unread) {
      EXPECT_EQ(documented(key), Effect::kEnd);
      ASSERT_EQ(Run([] { InputLine(20); }), 0);
    }
  }
}

TEST_F(KeyInputTest, EchoUsesTheLastColourAndSendsNoSequence) {
  GoRemote();
  fakes.line.Type("ab\r");
  ASSERT_EQ(Run([] {
              DoorWriteStr(0, 13, 0, ">");
              InputLine(5);
            }),
            0);
  EXPECT_EQ(sent(), "\x1b[0;1;35;40m>ab\r\n");
}

TEST_F(KeyInputTest, ArrowKeyOnTheLocalConsoleGivesTwoKeys) {
  GoLocal();
  fakes.console.Type(std::string("\0H\r", 3));
  EXPECT_EQ(InputLineResult(5), std::string("\0H", 2));
}

TEST_F(KeyInputTest, CallerByteWinsOverALocalKeyInTheSamePass) {
  GoRemote();
  fakes.line.TypeAt(fakes.clock.now_ms() + 500, "m");
  fakes.console.TypeAt(fakes.clock.now_ms() + 500, "L");
  std::uint8_t first = 0, second = 0;
  fakes.line.TypeAt(fakes.clock.now_ms() + 900, "n");
  ASSERT_EQ(Run([&] {
              first = GetKey();
              second = GetKey();
            }),
            0);
  EXPECT_EQ(first, 'm');
  EXPECT_EQ(second, 'n');  // the local key of the same pass is lost
}

TEST_F(KeyInputTest, KeyTypedBeforeTheWaitReturnsAtOnce) {
  GoRemote();
  fakes.line.Type("k");
  std::uint8_t key = 0;
  ASSERT_EQ(Run([&] { key = GetKey(); }), 0);
  EXPECT_EQ(key, 'k');
  EXPECT_EQ(fakes.waiter.waits(), 0);
  EXPECT_FALSE(DoorState.IdleWatchOn);
}

TEST_F(KeyInputTest, PauseMessageRubsItselfOut) {
  GoRemote();
  fakes.line.Type("z");
  ASSERT_EQ(Run([] { PauseMessage("---PAUSED---", 11); }), 0);
  std::string rub_outs;
  for (int i = 0; i < 12; ++i) rub_outs += "\b \b";
  EXPECT_EQ(sent(), "\x1b[0;1;36;40m---PAUSED---" + rub_outs);
}

TEST_F(KeyInputTest, IdleCallerIsWarnedThenCutOff) {
  GoRemote(true, 60);
  const std::int64_t start = fakes.clock.now_ms();
  EXPECT_EQ(Run([] { GetKey(); }), 3);
  // One bell at the fifth minute change, three at the sixth, then a second's pause.
  EXPECT_EQ(sent(), "\a\a\a\a");
  const std::int64_t waited = fakes.clock.now_ms() - start;
  EXPECT_GT(waited, 5 * FakeClock::kMsPerMinute);
  EXPECT_LT(waited, 6 * FakeClock::kMsPerMinute + 1500);
  EXPECT_EQ(fakes.clock.slept_ms(), 1000);
  EXPECT_EQ(DoorState.TimeLeft, 54);
}

TEST_F(KeyInputTest, AnIdleWaitWakesOnlyAtEachMinuteChange) {
  GoRemote(true, 60);
  EXPECT_EQ(Run([] { GetKey(); }), 3);
  // From 10:00:30: to 10:01 and on, each wait a little past the change.
  const std::vector<int>& timeouts = fakes.waiter.timeouts();
  ASSERT_EQ(timeouts.size(), 6u);
  EXPECT_EQ(timeouts.front(), 30'005);
  for (std::size_t i = 1; i < timeouts.size(); ++i) {
    EXPECT_GE(timeouts[i], 59'990) << "wait " << i;
    EXPECT_LE(timeouts[i], 60'005) << "wait " << i;
  }
}

TEST_F(KeyInputTest, AMinuteThatChangesJustBeforeAWaitIsStillCounted) {
  // The clock moves on while the door works, so for some start the minute
  // changes between the watchdog's look and the wait that follows it.
  fakes.clock.SetReadCost(1);
  for (int start_ms = 59'970; start_ms <= 60'000; ++start_ms) {
    DoorInit();
    fakes.line.ClearSent();
    fakes.clock.Set(10, 0);
    fakes.clock.Advance(start_ms);
    GoRemote(true, 60);
    const int first_minute = DoorState.LastMinuteStamp;
    EXPECT_EQ(Run([] { GetKey(); }), 3) << "start " << start_ms;
    EXPECT_EQ(sent(), "\a\a\a\a") << "start " << start_ms;
    // Every change up to the cut-off (a second before the end) was counted.
    const int last_minute = static_cast<int>((fakes.clock.now_ms() - 1000) / FakeClock::kMsPerMinute);
    EXPECT_EQ(DoorState.TimeLeft, 60 - (last_minute - first_minute)) << "start " << start_ms;
  }
}

// The sysop sets the clock while the caller is idle; offsets of the time
// of day from the clock that waits are measured by.
class ClockSetDuringAWait : public testing_support::DoorFixture,
                            public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(ClockSetDuringAWait, EachMinuteChangeSeenIsCountedOnce) {
  GoRemote(true, 60);
  const std::int64_t start = fakes.clock.now_ms();
  fakes.clock.SetTimeOfDayAt(start + 140'000, GetParam());
  EXPECT_EQ(Run([] { GetKey(); }), 3);
  // The bells at the fifth and sixth change seen, as without the change.
  EXPECT_EQ(sent(), "\a\a\a\a");
  EXPECT_EQ(DoorState.TimeLeft, 54);
  // No wait outlasts a minute, whichever way the clock went.
  for (const int timeout : fakes.waiter.timeouts()) EXPECT_LE(timeout, 60'005);
  EXPECT_LT(fakes.clock.now_ms() - start, 6 * FakeClock::kMsPerMinute + 1500);
}

INSTANTIATE_TEST_SUITE_P(KeyInput, ClockSetDuringAWait,
                         ::testing::Values(-60 * FakeClock::kMsPerMinute, -17'000, 17'000,
                                           10 * FakeClock::kMsPerMinute + 17'000));

TEST_F(KeyInputTest, IdleMinutesCountFromWhenTheLineTookTheLastOutput) {
  GoRemote(true, 60);
  // 10:00:30: the prompt takes 45 seconds to go out, past 10:01.
  fakes.line.HoldNextFlush(45'000);
  std::int64_t bell_at = -1;
  fakes.line.CallAfterSent(std::string("Choice? ").size() + 1, [&] { bell_at = fakes.clock.now_ms(); });
  EXPECT_EQ(Run([] {
              DoorWriteStr(0, 15, 0, "Choice? ");
              GetKey();
            }),
            3);
  EXPECT_EQ(sent(), "Choice? \a\a\a\a");
  // 10:01 is a minute of the call but not an idle one: the bell comes at
  // the fifth change after the prompt went out, at 10:06, not 10:05.
  const std::int64_t six = (10 * 60 + 6) * FakeClock::kMsPerMinute;
  EXPECT_GE(bell_at, six);
  EXPECT_LT(bell_at, six + 1000);
  EXPECT_EQ(DoorState.TimeLeft, 53);
}

// The caller hangs up just as the door checks for a received byte: the
// first check comes before the wait starts, the second right before it
// sleeps. Either way the call ends without a wait.
class HangUpAtTheKeyCheck : public testing_support::DoorFixture, public ::testing::WithParamInterface<int> {};

TEST_P(HangUpAtTheKeyCheck, EndsTheCallWithoutWaiting) {
  GoRemote();
  fakes.line.EndInputAtDataCheck(GetParam());
  EXPECT_EQ(Run([] { GetKey(); }), 1);
  EXPECT_EQ(fakes.waiter.timeouts(), std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(KeyInput, HangUpAtTheKeyCheck, ::testing::Values(1, 2));

TEST_F(KeyInputTest, AKeyBeforeTheCutOffStartsTheCountAfresh) {
  GoRemote(true, 60);
  const std::int64_t start = fakes.clock.now_ms();
  fakes.line.TypeAt(start + 5 * FakeClock::kMsPerMinute, "x");
  EXPECT_EQ(Run([] {
              GetKey();
              GetKey();
            }),
            3);
  EXPECT_EQ(sent(), "\a\a\a\a\a");  // the first wait's warning, then the second wait's
  EXPECT_GT(fakes.clock.now_ms() - start, 10 * FakeClock::kMsPerMinute);
}

TEST_F(KeyInputTest, TimeRunsOutInAKeyWait) {
  GoRemote(true, 2);
  EXPECT_EQ(Run([] { GetKey(); }), 2);
  EXPECT_EQ(sent(), "");
}

TEST_F(KeyInputTest, LocalModeWaitsWithoutLimitAndCountsNoMinutes) {
  GoLocal();
  DoorState.TimeLeft = 1;
  fakes.console.TypeAt(fakes.clock.now_ms() + 30 * FakeClock::kMsPerMinute, "q");
  std::uint8_t key = 0;
  ASSERT_EQ(Run([&] { key = GetKey(); }), 0);
  EXPECT_EQ(key, 'q');
  EXPECT_EQ(DoorState.TimeLeft, 1);
  // Nothing is counted by time here: one wait, until the key.
  EXPECT_EQ(fakes.waiter.timeouts(), std::vector<int>{-1});
}

TEST_F(KeyInputTest, LocalModeWithNoMoreInputEndsTheProgram) {
  GoLocal();
  EXPECT_EQ(Run([] { GetKey(); }), 255);
}

TEST_F(KeyInputTest, CtrlCAtTheConsoleEndsTheProgram) {
  GoRemote();
  fakes.console.Type("\x03");
  EXPECT_EQ(Run([] { GetKey(); }), 255);
}

TEST_F(KeyInputTest, InterruptSignalEndsTheProgram) {
  GoLocal();
  fakes.console.SetMoreKeysMayCome(true);
  fakes.console.RaiseBreak();
  EXPECT_EQ(Run([] { GetKey(); }), 255);
}

TEST_F(KeyInputTest, HangupSignalIsALostCarrierInLocalModeToo) {
  GoLocal();
  fakes.console.SetMoreKeysMayCome(true);
  fakes.console.RaiseHangup();
  EXPECT_EQ(Run([] { GetKey(); }), 1);
}

TEST_F(KeyInputTest, OutputIsFlushedBeforeAKeyWait) {
  GoRemote();
  fakes.line.TypeAt(fakes.clock.now_ms() + 100, "x");
  ASSERT_EQ(Run([] {
              DoorWriteStr(0, 15, 0, "prompt");
              GetKey();
            }),
            0);
  EXPECT_GE(fakes.line.flushes(), 1);
  EXPECT_GE(fakes.console.flushes(), 1);
}

}  // namespace
}  // namespace door
