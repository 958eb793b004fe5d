#include "door/color_output.h"

#include <gtest/gtest.h>

#include <string>

#include "support/door_fixture.h"

namespace door {
namespace {

using testing_support::DoorFixture;

const std::string kEsc = "\x1b";

struct SequenceCase {
  std::uint8_t bg, fg, blink;
  const char* after_esc;
};

class SequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SequenceTest, MatchesTheColourTable) {
  const SequenceCase& c = GetParam();
  EXPECT_EQ(AnsiColorSequence(c.bg, c.fg, c.blink).view(), kEsc + c.after_esc)
      << int(c.bg) << "," << int(c.fg) << "," << int(c.blink);
}

INSTANTIATE_TEST_SUITE_P(
    ColourTable, SequenceTest,
    ::testing::Values(SequenceCase{0, 7, 0, "[0;0;37;40m"}, SequenceCase{0, 15, 0, "[0;1;37;40m"},
                      SequenceCase{1, 14, 0, "[0;1;33;44m"}, SequenceCase{0, 4, 1, "[0;5;31;40m"},
                      SequenceCase{0, 12, 1, "[1;5;31;40m"}, SequenceCase{0, 0, 0, "[0;0;30;40m"},
                      SequenceCase{7, 1, 0, "[0;0;34;47m"}, SequenceCase{3, 2, 0, "[0;0;32;46m"},
                      SequenceCase{4, 3, 0, "[0;0;36;41m"}, SequenceCase{5, 5, 0, "[0;0;35;45m"},
                      SequenceCase{6, 6, 0, "[0;0;33;43m"}, SequenceCase{2, 9, 0, "[0;1;34;42m"},
                      SequenceCase{0, 13, 0, "[0;1;35;40m"}, SequenceCase{0, 11, 2, "[0;1;36;40m"},
                      SequenceCase{0, 8, 1, "[1;5;30;40m"}));

class ColorOutputTest : public DoorFixture {};

TEST_F(ColorOutputTest, SameColourTwiceSendsOneSequence) {
  GoRemote();
  ASSERT_EQ(Run([] {
              DoorWriteStr(0, 14, 0, "Hi");
              DoorWriteStr(0, 14, 0, "Hi");
            }),
            0);
  const std::string expected = kEsc + "[0;1;33;40mHiHi";
  EXPECT_EQ(sent(), expected);
  EXPECT_EQ(screen(), expected);
}

TEST_F(ColorOutputTest, FirstTextInWhiteOnBlackSendsNoSequence) {
  GoRemote();
  ASSERT_EQ(Run([] { DoorWriteStr(0, 15, 0, "Hello"); }), 0);
  EXPECT_EQ(sent(), "Hello");
}

TEST_F(ColorOutputTest, WithoutAnsiNoSequenceButTheLastColourMoves) {
  GoRemote(/*ansi=*/false);
  ASSERT_EQ(Run([] { DoorWriteStr(1, 12, 1, "x"); }), 0);
  EXPECT_EQ(sent(), "x");
  EXPECT_EQ(DoorState.LastBackground, 1);
  EXPECT_EQ(DoorState.LastForeground, 12);
  EXPECT_EQ(DoorState.LastBlink, 1);
}

TEST_F(ColorOutputTest, EmptyTexts) {
  GoRemote();
  ASSERT_EQ(Run([] {
              DoorWriteStr(0, 10, 0, "");
              DoorWriteLn(0, 10, 0, "");
            }),
            0);
  EXPECT_EQ(sent(), kEsc + "[0;1;32;40m\r\n");
}

TEST_F(ColorOutputTest, LineEndIsCutAt255) {
  GoRemote();
  const std::string t254(254, 'a'), t255(255, 'b');
  ASSERT_EQ(Run([&] {
              DoorWriteLn(0, 15, 0, t254);
              DoorWriteLn(0, 15, 0, t255);
            }),
            0);
  EXPECT_EQ(sent(), t254 + "\r" + t255);
}

TEST_F(ColorOutputTest, LineEndTextMustBeExactlyCrLf) {
  GoRemote();
  ASSERT_EQ(Run([] {
              DoorWrite("a", "crlf", 0, 15, 0);
              DoorWrite("b", "CrLf", 0, 15, 0);
              DoorWrite("c", kNoCrLf, 0, 15, 0);
            }),
            0);
  EXPECT_EQ(sent(), "ab\r\nc");
}

TEST_F(ColorOutputTest, BellReachesTheCallerButNotTheLocalScreen) {
  GoRemote();
  ASSERT_EQ(Run([] { DoorWriteStr(0, 15, 0, "a\ab"); }), 0);
  EXPECT_EQ(sent(), "a\ab");
  EXPECT_EQ(screen(), "ab");
}

TEST_F(ColorOutputTest, LocalModeWritesOnlyTheLocalScreenBellIncluded) {
  GoLocal();
  ASSERT_EQ(Run([] {
              DoorWriteStr(0, 9, 0, "a\ab");
              DoorNewLine();
              DoorBackspace();
            }),
            0);
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(screen(), kEsc + "[0;1;34;40ma\ab\r\n\b \b");
}

TEST_F(ColorOutputTest, NewLineAndBackspaceGoToBothEnds) {
  GoRemote();
  ASSERT_EQ(Run([] {
              DoorNewLine();
              DoorBackspace();
            }),
            0);
  EXPECT_EQ(sent(), "\r\n\b \b");
  EXPECT_EQ(screen(), "\r\n\b \b");
}

TEST_F(ColorOutputTest, CarrierLostInTheMiddleOfALineStopsAtTheNextCharacter) {
  GoRemote();
  fakes.line.DropCarrierAfterSent(3);
  EXPECT_EQ(Run([] { DoorWriteStr(0, 15, 0, "HELLO"); }), 1);
  EXPECT_EQ(sent(), "HEL");
  EXPECT_EQ(screen(), "HEL");
}

TEST_F(ColorOutputTest, FullWatchdogOncePerTextAndTheKnownCarrierBeforeEveryByte) {
  GoRemote();
  const int before = fakes.line.carrier_checks();
  ASSERT_EQ(Run([] { DoorWriteStr(0, 15, 0, "12345"); }), 0);
  EXPECT_EQ(fakes.line.carrier_checks() - before, 1);
  // A hangup signal noticed between two bytes stops the line there.
  fakes.console.RaiseHangup();
  EXPECT_EQ(Run([] { DoorWriteStr(0, 15, 0, "678"); }), 1);
  EXPECT_EQ(sent(), "12345");
  EXPECT_EQ(screen(), "12345");
}

TEST_F(ColorOutputTest, MinutesAreCountedByTextOutput) {
  GoRemote(true, 10);
  ASSERT_EQ(Run([&] {
              for (int i = 0; i < 3; ++i) {
                fakes.clock.Advance(testing_support::FakeClock::kMsPerMinute);
                DoorWriteStr(0, 15, 0, "x");
              }
            }),
            0);
  EXPECT_EQ(DoorState.TimeLeft, 7);
}

}  // namespace
}  // namespace door
