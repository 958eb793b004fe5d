#include "door/file_display.h"

#include <gtest/gtest.h>

#include <string>

#include "support/door_fixture.h"

namespace door {
namespace {

using testing_support::DoorFixture;

std::string Lines(int count) {
  std::string bytes;
  for (int i = 1; i <= count; ++i) bytes += "L" + std::to_string(i) + "\r\n";
  return bytes;
}

std::string Shown(int from, int to) {
  std::string bytes;
  for (int i = from; i <= to; ++i) bytes += "L" + std::to_string(i) + "\r\n";
  return bytes;
}

std::string RubOuts(int n) {
  std::string bytes;
  for (int i = 0; i < n; ++i) bytes += "\b \b";
  return bytes;
}

const std::string kCyan = "\x1b[0;1;36;40m";
const std::string kWhite = "\x1b[0;1;37;40m";
const std::string kMore = kWhite + "More? (Y,n) ";

class FileDisplayTest : public DoorFixture {};

TEST_F(FileDisplayTest, AnsiFileIsSentWithoutLineEnds) {
  GoRemote();
  fakes.files.AddFile("A.DAT", "AB\r\nCD\r\n");
  ASSERT_EQ(Run([] { ShowAnsiFile("A.DAT"); }), 0);
  EXPECT_EQ(sent(), "ABCD");
  EXPECT_EQ(screen(), "ABCD");
  EXPECT_EQ(DoorState.LastForeground, 15);  // its colours are not the door's
}

TEST_F(FileDisplayTest, AnsiFilePassesEverythingButLineEnds) {
  GoRemote();
  fakes.files.AddFile("A.DAT", "\x1b[1;31mX\a\nY\xB0\r\nZ\x1a" "after");
  ASSERT_EQ(Run([] { ShowAnsiFile("A.DAT"); }), 0);
  EXPECT_EQ(sent(), "\x1b[1;31mX\a\nY\xB0Z");
  EXPECT_EQ(screen(), "\x1b[1;31mX\a\nY\xB0Z");  // a bell in an ANSI screen sounds locally too
}

TEST_F(FileDisplayTest, TextFileGetsLineEndsAndOneColour) {
  GoRemote();
  fakes.files.AddFile("T.TXT", "AB\r\nCD\r\n");
  ASSERT_EQ(Run([] { ShowTextFile(11, 0, "T.TXT"); }), 0);
  EXPECT_EQ(sent(), kCyan + "AB\r\nCD\r\n");
}

TEST_F(FileDisplayTest, EmptyFilesSendNothing) {
  GoRemote();
  fakes.files.AddFile("E.TXT", "");
  ASSERT_EQ(Run([] {
              ShowAnsiFile("E.TXT");
              ShowTextFile(11, 2, "E.TXT");
            }),
            0);
  EXPECT_EQ(sent(), "");
}

TEST_F(FileDisplayTest, MissingFilesAreReportedInColour) {
  GoRemote();
  ASSERT_EQ(Run([] {
              ShowAnsiFile("MENU.DAT");
              ShowTextFile(9, 2, "UserDocs.TXT");
            }),
            0);
  EXPECT_EQ(sent(), "\x1b[0;0;34;40mShowAnsiFile error: missing file: \x1b[0;0;35;40mMENU.DAT\r\n"
                    "\x1b[0;1;34;40mShowTextFile error: missing file: \x1b[0;0;35;40mUserDocs.TXT\r\n");
}

TEST_F(FileDisplayTest, MissingFileInLocalModeOnlyOnTheLocalScreen) {
  GoLocal();
  ASSERT_EQ(Run([] { ShowAnsiFile("NONE.DAT"); }), 0);
  EXPECT_EQ(sent(), "");
  EXPECT_NE(screen().find("ShowAnsiFile error: missing file: "), std::string::npos);
}

TEST_F(FileDisplayTest, ExactlyOnePageEndsAfterThePrompt) {
  for (const char* answer : {"Y", "\r", "N", "n"}) {
    GoRemote();
    ClearOutput();
    fakes.files.AddFile("T.TXT", Lines(24));
    fakes.line.Type(answer);
    ASSERT_EQ(Run([] { ShowTextFile(11, 2, "T.TXT"); }), 0);
    EXPECT_EQ(sent(), kCyan + Shown(1, 24) + kMore + RubOuts(12)) << answer;
    CloseLink();
    DoorInit();
  }
}

TEST_F(FileDisplayTest, MorePromptIgnoresOtherKeysThenStopsOrGoesOn) {
  GoRemote();
  fakes.files.AddFile("T.TXT", Lines(25));
  fakes.line.Type("xq n");
  ASSERT_EQ(Run([] { ShowTextFile(11, 2, "T.TXT"); }), 0);
  EXPECT_EQ(sent(), kCyan + Shown(1, 24) + kMore + RubOuts(12));

  ClearOutput();
  fakes.line.Type("\r");
  ASSERT_EQ(Run([] { ShowTextFile(11, 2, "T.TXT"); }), 0);
  EXPECT_EQ(sent(), kCyan + Shown(1, 24) + kMore + RubOuts(12) + kCyan + "L25\r\n");
}

TEST_F(FileDisplayTest, PausesFallEvery24Lines) {
  GoRemote();
  fakes.files.AddFile("T.TXT", Lines(50));
  fakes.line.Type("yy");
  ASSERT_EQ(Run([] { ShowTextFile(11, 2, "T.TXT"); }), 0);
  EXPECT_EQ(sent(), kCyan + Shown(1, 24) + kMore + RubOuts(12) + kCyan + Shown(25, 48) + kMore +
                        RubOuts(12) + kCyan + Shown(49, 50));
}

TEST_F(FileDisplayTest, PauseMessageModeRubsOutAndGoesOnTheSameLine) {
  GoRemote();
  fakes.files.AddFile("T.TXT", Lines(25));
  fakes.line.Type("?");
  ASSERT_EQ(Run([] { ShowTextFile(12, 1, "T.TXT"); }), 0);
  const std::string red = "\x1b[0;1;31;40m";
  EXPECT_EQ(sent(), red + Shown(1, 24) + kCyan + "---PAUSED---" + RubOuts(12) + red + "L25\r\n");
}

TEST_F(FileDisplayTest, ModesAboveTwoAndZeroNeverStop) {
  for (std::uint8_t mode : {0, 3, 200}) {
    GoRemote();
    ClearOutput();
    fakes.files.AddFile("T.TXT", Lines(60));
    ASSERT_EQ(Run([&] { ShowTextFile(11, mode, "T.TXT"); }), 0);
    EXPECT_EQ(sent(), kCyan + Shown(1, 60)) << int(mode);
    CloseLink();
    DoorInit();
  }
}

TEST_F(FileDisplayTest, ColourOutOfRangeBecomesWhite) {
  for (std::uint8_t fg : {0, 16, 200}) {
    GoRemote();
    ClearOutput();
    DoorState.LastForeground = 1;
    fakes.files.AddFile("T.TXT", "x\r\n");
    ASSERT_EQ(Run([&] { ShowTextFile(fg, 0, "T.TXT"); }), 0);
    EXPECT_EQ(sent(), kWhite + "x\r\n") << int(fg);
    CloseLink();
    DoorInit();
  }
}

TEST_F(FileDisplayTest, LongLinesInTextFiles) {
  GoRemote();
  fakes.files.AddFile("T.TXT", std::string(300, 'a') + "\r\n" + std::string(254, 'b') + "\r\nc\r\n");
  ASSERT_EQ(Run([] { ShowTextFile(15, 0, "T.TXT"); }), 0);
  EXPECT_EQ(sent(), std::string(255, 'a') + std::string(254, 'b') + "\r" + "c\r\n");
}

TEST_F(FileDisplayTest, BellInATextFileReachesOnlyTheCaller) {
  GoRemote();
  fakes.files.AddFile("T.TXT", "a\ab\r\n");
  ASSERT_EQ(Run([] { ShowTextFile(15, 0, "T.TXT"); }), 0);
  EXPECT_EQ(sent(), "a\ab\r\n");
  EXPECT_EQ(screen(), "ab\r\n");
}

TEST_F(FileDisplayTest, LocalModeAnsiFileOnlyOnTheLocalScreen) {
  GoLocal();
  fakes.files.AddFile("A.DAT", "AB\r\nCD");
  ASSERT_EQ(Run([] { ShowAnsiFile("A.DAT"); }), 0);
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(screen(), "ABCD");
}

TEST_F(FileDisplayTest, ScreenFileNamesAreFoundWhateverTheirCase) {
  GoRemote();
  fakes.files.AddFile("userdocs.txt", "docs\r\n");
  ASSERT_EQ(Run([] { ShowTextFile(15, 0, "UserDocs.TXT"); }), 0);
  EXPECT_EQ(sent(), "docs\r\n");
}

}  // namespace
}  // namespace door
