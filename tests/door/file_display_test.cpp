#include "door/file_display.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/text_file.h"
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

// A screen file of many blocks: lines of every length up to past the cut,
// short ones too, so a block holds more lines than one batch takes; each
// ended by CR LF or a lone CR (and in a text file a lone LF), with bells,
// NULs and 255s among the bytes; then a character 26 and bytes after it.
// Beside it, what each display sends for it.
struct ScreenCase {
  std::string file;
  std::string ansi_sent;  // the lines cut to 255 and joined
  std::string text_sent;  // the same, each with its CR LF as far as 255 bytes go
};

ScreenCase MakeScreenCase(bool lone_lf) {
  ScreenCase c;
  std::uint32_t state = 17;
  auto next = [&state](std::uint32_t below) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % below;
  };
  const char kBytes[] = {'a', 'b', ' ', '\x1b', '[', '\a', '\0', '\xff', '\xb0'};
  bool after_lone_cr = false;
  while (c.file.size() < 3 * runtime::TextFile::kBufferBytes) {
    const std::size_t length = next(4) == 0 ? next(4) : next(320);
    std::string line;
    for (std::size_t i = 0; i < length; ++i) line += kBytes[next(sizeof kBytes)];
    // A lone CR and then an LF would read as one CR LF.
    std::string end = next(3) == 0 ? "\r" : "\r\n";
    if (lone_lf && next(3) == 0 && !(after_lone_cr && line.empty())) end = "\n";
    after_lone_cr = end == "\r";
    c.file += line + end;
    const std::string shown = line.substr(0, 255);
    c.ansi_sent += shown;
    c.text_sent += shown + std::string("\r\n").substr(0, 255 - shown.size());
  }
  c.file += "\x1a" "after the end\r\n";
  return c;
}

TEST_F(FileDisplayTest, AnsiScreenOfManyBlocksIsSentWhole) {
  GoRemote();
  const ScreenCase c = MakeScreenCase(false);
  fakes.files.AddFile("BIG.DAT", c.file);
  ASSERT_EQ(Run([] { ShowAnsiFile("BIG.DAT"); }), 0);
  EXPECT_TRUE(sent() == c.ansi_sent) << sent().size() << " bytes sent of " << c.ansi_sent.size();
  EXPECT_TRUE(screen() == c.ansi_sent);
}

TEST_F(FileDisplayTest, TextFileOfManyBlocksIsSentWhole) {
  GoRemote();
  const ScreenCase c = MakeScreenCase(true);
  fakes.files.AddFile("BIG.TXT", c.file);
  ASSERT_EQ(Run([] { ShowTextFile(11, 0, "BIG.TXT"); }), 0);
  EXPECT_TRUE(sent() == kCyan + c.text_sent) << sent().size() << " bytes sent of " << c.text_sent.size();
  std::string heard = kCyan + c.text_sent;
  std::erase(heard, '\a');
  EXPECT_TRUE(screen() == heard);
}

// The carrier drops at every byte of a text file's lines, one batch of
// them: the caller's bytes stop there, the call ends, and the local copy
// holds exactly what the caller got, bells excepted.
const std::string kDropFile = "first\r\nsecond \a bell\r\n" + std::string(300, 'w') + "\r\nlast\r\n";
const std::string kDropSent = kCyan + "first\r\nsecond \a bell\r\n" + std::string(255, 'w') + "last\r\n";

class CarrierDropTest : public DoorFixture, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(CarrierDropTest, CarrierLostInsideABatchStopsTheTextAtThatByte) {
  const std::size_t k = GetParam();
  GoRemote();
  fakes.files.AddFile("T.TXT", kDropFile);
  fakes.line.DropCarrierAfterSent(k);
  ASSERT_EQ(Run([] { ShowTextFile(11, 0, "T.TXT"); }), 1);
  EXPECT_EQ(sent(), kDropSent.substr(0, k));
  std::string heard = sent();
  std::erase(heard, '\a');
  EXPECT_EQ(screen(), heard);
}

// From the first byte after the colour sequence (which goes to the local
// screen whole) to the last but one.
INSTANTIATE_TEST_SUITE_P(EveryByte, CarrierDropTest, ::testing::Range(kCyan.size() + 1, kDropSent.size()));

// An ANSI screen runs no watchdog: the caller's bytes stop where the carrier
// dropped, and the screen is still read to its end for the local copy.
TEST_F(FileDisplayTest, CarrierLostInsideAnAnsiScreenStopsTheCallersBytes) {
  GoRemote();
  const ScreenCase c = MakeScreenCase(false);
  fakes.files.AddFile("BIG.DAT", c.file);
  const std::size_t k = runtime::TextFile::kBufferBytes + 1000;
  fakes.line.DropCarrierAfterSent(k);
  ASSERT_EQ(Run([] { ShowAnsiFile("BIG.DAT"); }), 0);
  EXPECT_TRUE(sent() == c.ansi_sent.substr(0, k)) << sent().size();
  EXPECT_TRUE(screen() == c.ansi_sent);
}

// The page count is a 16-bit number: past 32767 it wraps, and the pauses
// fall where the wrapped count is a multiple of 24: 16 lines after the
// last before the wrap.
TEST_F(FileDisplayTest, PausesFollowTheCountPastItsWrap) {
  GoRemote();
  fakes.files.AddFile("T.TXT", Lines(32800));
  fakes.line.Type(std::string(1400, 'Y'));
  ASSERT_EQ(Run([] { ShowTextFile(11, 2, "T.TXT"); }), 0);
  const std::string& bytes = sent();
  std::vector<std::string> before;  // the line before each prompt
  for (std::size_t at = bytes.find(kMore); at != std::string::npos; at = bytes.find(kMore, at + 1)) {
    const std::size_t line = bytes.rfind('L', at);
    before.push_back(bytes.substr(line, bytes.find('\r', line) - line));
  }
  ASSERT_EQ(before.size(), 1367u);
  EXPECT_EQ(before[1364], "L32760");
  EXPECT_EQ(before[1365], "L32776");
  EXPECT_EQ(before[1366], "L32800");
}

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
