/*
 * Checks the text helpers and the screen output of the casino, down to the exact escape sequences.
 * Output calls run inside Run, after GoLocal or GoRemote has chosen the kind of call; sent() then
 * holds what went to the caller and screen() what the local screen got.
 */
#include "casino/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "door/color_output.h"
#include "support/door_fixture.h"

namespace casino {
namespace {

using testing_support::DoorFixture;

// The count is held to 0..255: -4 gives an empty string and 300 gives 255 spaces.
TEST(SpacesTest, Counts) {
  EXPECT_EQ(Spaces(30), std::string(30, ' '));
  EXPECT_EQ(Spaces(0), "");
  EXPECT_EQ(Spaces(-4), "");
  EXPECT_EQ(Spaces(300), std::string(255, ' '));
}

TEST(IntToStrTest, Values) {
  EXPECT_EQ(IntToStr(-32768), "-32768");
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(32767), "32767");
  EXPECT_EQ(IntToStr(-5), "-5");
}

class ScreenTest : public DoorFixture {};

TEST_F(ScreenTest, RealToStrRoundsHalvesAwayAndKeepsTheSign) {
  struct Case {
    double value;
    const char* text;
  };
  // 1001.49 must round once: going through 1001.5 would give 1002. -0.4 becomes zero but keeps its
  // minus sign.
  for (const Case c : {Case{1234.5, "1235"}, Case{-2.5, "-3"}, Case{-0.4, "-0"}, Case{0, "0"},
                       Case{1001.49, "1001"}, Case{99.5, "100"}}) {
    std::string text;
    ASSERT_EQ(Run([&] { text = RealToStr(runtime::Real48::FromDouble(c.value)).str(); }), 0);
    EXPECT_EQ(text, c.text) << c.value;
  }
}

TEST_F(ScreenTest, ClearScreenInLocalModeGoesToTheLocalScreenOnly) {
  GoLocal();
  ASSERT_EQ(Run([] { ClearScreen(); }), 0);
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(screen(), "\x1b[0m\x1b[2J\x1b[H");
}

// Even a caller without ANSI gets the clear sequence. Its reset does not touch LastForeground,
// which stays 14.
TEST_F(ScreenTest, ClearScreenReachesEveryCallerAndKeepsTheLastColour) {
  GoRemote(/*ansi=*/false);
  ASSERT_EQ(Run([] {
              door::DoorWriteStr(0, 14, 0, "a");
              ClearScreen();
            }),
            0);
  EXPECT_EQ(sent(), "a\x1b[0m\x1b[2J\x1b[H");
  EXPECT_EQ(door::DoorState.LastForeground, 14);
}

// The arguments are column, then row, while the escape sequence wants the row first: (33, 22) is
// sent as 22;33.
TEST_F(ScreenTest, GotoPutsTheRowFirst) {
  GoRemote();
  ASSERT_EQ(Run([] {
              AnsiGotoXY(33, 22);
              AnsiGotoXY(1, 5);
            }),
            0);
  EXPECT_EQ(sent(), "\x1b[22;33H\x1b[5;1H");
  EXPECT_EQ(screen(), "\x1b[22;33H\x1b[5;1H");
}

// The prompt is sent in bright green, so the next text must send white again although the current
// colour was 15 throughout.
TEST_F(ScreenTest, PressAnyKeyThenPrintInWhiteSendsTheColourAgain) {
  GoRemote();
  fakes.line.Type("k");
  ASSERT_EQ(Run([] {
              SetColor(15, 0);
              PressAnyKey();
              Print("after");
            }),
            0);
  EXPECT_EQ(sent(), "\x1b[22;33H\x1b[0;1;32;40mPress Any Key\x1b[0;1;37;40mafter");
  EXPECT_EQ(CurrentForeground, 15);  // the prompt leaves the current colour alone
}

// A colour sequence goes out only when the colour changes: B and the second SetColor(14, 1) add
// none.
TEST_F(ScreenTest, PrintAndPrintLnUseTheCurrentColour) {
  GoRemote();
  ASSERT_EQ(Run([] {
              SetColor(14, 1);
              Print("A");
              PrintLn("B");
              SetColor(14, 1);
              PrintLn("");
            }),
            0);
  EXPECT_EQ(sent(), "\x1b[0;1;33;44mAB\r\n\r\n");
}

}  // namespace
}  // namespace casino
