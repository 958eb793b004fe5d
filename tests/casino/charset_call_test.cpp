// Whole calls on fakes with the demo's screens, every game and the
// instructions, in each character set: the PC set is the bytes of before,
// with or without the option; UTF-8 is the same call with every PC character
// in its UTF-8 form, so that a terminal emulator reading UTF-8 shows, at
// every screen, the very cells a PC terminal shows of the PC bytes; and a
// terminal asked at the start gets the call its answer chose.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "casino/driver.h"
#include "door/line_charset.h"
#include "door/modem.h"
#include "runtime/random.h"
#include "support/caller.h"
#include "support/casino_fixture.h"
#include "support/casino_script.h"
#include "support/fake_platform.h"
#include "support/vterm_screen.h"

namespace casino {
namespace {

using testing_support::Cp437ToUtf8;
using testing_support::FakePlatform;
using testing_support::NodeSetup;
using testing_support::TerminalCharset;
using testing_support::TerminalScreen;

// The opening, every game in both modes, the statistics, the instructions
// with their More prompt, and the final screen.
constexpr const char* kKeys =
    " dabc\r300\rl c450\r250\r b400\r yn a72d10\rh p iy q ";
const int kDraws[] = {
    10, 5,                         // High / Low: 10, then 25
    250,                           // Number Guess
    9, 4, 7, 5, 1, 3, 0, 0, 0, 0,  // BlackJack: the dealer 10 8 2, the caller 5 6 4
    24, 5,                         // High / Low: 24, then 25
};
constexpr const char* kDemoFiles[] = {"OPENING.DAT", "MENU.DAT", "SELECT.DAT", "FINAL.DAT", "UserDocs.TXT"};

std::string ReadSourceFile(const std::string& relative) {
  std::ifstream in(std::filesystem::path(CASKRO_SOURCE_DIR) / relative, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Call {
  int status = -1;
  std::string sent;
  std::string user_file;
};

// The call on fakes of its own; answer, when given, is what the caller's
// terminal sends back 40 ms into the call.
Call RunDemoCall(std::optional<door::CharsetChoice> charset, const std::string& answer = "") {
  FakePlatform fakes;
  fakes.Install();
  NodeSetup setup;
  setup.screens = false;
  testing_support::WriteNodeFiles(fakes.files, setup);
  for (const char* name : kDemoFiles) {
    fakes.files.AddFile(std::string(testing_support::kNodeDirectory) + "\\" + name, ReadSourceFile(std::string("demo/") + name));
  }
  runtime::ScriptRandomDraws(kDraws);
  fakes.line.Type(kKeys);
  if (!answer.empty()) fakes.line.TypeAt(fakes.clock.now_ms() + 40, answer);
  ProgramSettings settings;
  if (charset) settings.door.charset = *charset;
  Call call;
  call.status = RunCasinoProgram(settings);
  door::CloseLink();
  runtime::ScriptRandomDraws({});
  call.sent = fakes.line.sent();
  call.user_file = fakes.files.Contents(testing_support::kUserFilePath).value_or("");
  return call;
}

// The stretches of a call between screen clears, each clear starting one.
std::vector<std::string> Screens(const std::string& sent) {
  constexpr std::string_view kErase = "\x1b[2J";
  std::vector<std::string> screens;
  std::size_t from = 0;
  for (std::size_t at = sent.find(kErase, 1); at != std::string::npos; at = sent.find(kErase, at + 1)) {
    screens.push_back(sent.substr(from, at - from));
    from = at;
  }
  screens.push_back(sent.substr(from));
  return screens;
}

class CharsetCallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pc_ = new Call(RunDemoCall(door::CharsetChoice::kCp437)); }
  static void TearDownTestSuite() {
    delete pc_;
    pc_ = nullptr;
  }
  static const Call& Pc() { return *pc_; }

 private:
  static Call* pc_;
};

Call* CharsetCallTest::pc_ = nullptr;

TEST_F(CharsetCallTest, ThePcSetIsTheBytesOfACallWithoutTheOption) {
  const Call plain = RunDemoCall(std::nullopt);
  ASSERT_EQ(plain.status, 0);
  ASSERT_EQ(Pc().status, 0);
  EXPECT_EQ(Pc().sent, plain.sent);
  EXPECT_EQ(Pc().user_file, plain.user_file);
  // Every part of the call came, with the demo's boxes and shades, and the
  // dealer's card face down.
  for (const char* text : {"High / Low - Casino KRO!", "Number Guess - Casino KRO!", "BlackJack! - Casino KRO!",
                           "Time Bank Minutes", "User Statistics", "More? (Y,n) ", "Thanks for playing"}) {
    EXPECT_NE(plain.sent.find(text), std::string::npos) << text;
  }
  EXPECT_NE(plain.sent.find("\xC9\xCD\xCD"), std::string::npos);
  EXPECT_NE(testing_support::StripAnsi(plain.sent).find("Dealer has : \xB0 "), std::string::npos);
}

TEST_F(CharsetCallTest, Utf8IsTheSameCallInUtf8AndEveryScreenShowsAsOnAPcTerminal) {
  const Call utf8 = RunDemoCall(door::CharsetChoice::kUtf8);
  ASSERT_EQ(utf8.status, 0);
  EXPECT_EQ(utf8.user_file, Pc().user_file);
  // Byte for byte, against a table of the code page kept apart from the door's.
  EXPECT_EQ(utf8.sent, Cp437ToUtf8(Pc().sent));

  const std::vector<std::string> pc_screens = Screens(Pc().sent);
  const std::vector<std::string> utf8_screens = Screens(utf8.sent);
  ASSERT_EQ(utf8_screens.size(), pc_screens.size());
  // Opening, menus, each game, the statistics, the instructions, the end.
  EXPECT_GE(pc_screens.size(), 12u);
  TerminalScreen pc(TerminalCharset::kCp437);
  TerminalScreen modern(TerminalCharset::kUtf8);
  bool face_down_card_seen = false;
  for (std::size_t i = 0; i < pc_screens.size(); ++i) {
    pc.Feed(pc_screens[i]);
    modern.Feed(utf8_screens[i]);
    SCOPED_TRACE("screen " + std::to_string(i) + ":\n" + pc.Dump());
    for (int row = 1; row <= pc.rows(); ++row) {
      ASSERT_EQ(modern.RowCodePoints(row), pc.RowCodePoints(row)) << "row " << row << ": " << modern.Row(row);
      for (int column = 1; column <= pc.columns(); ++column) {
        const testing_support::ScreenCell a = modern.Cell({row, column});
        const testing_support::ScreenCell b = pc.Cell({row, column});
        ASSERT_TRUE(a.foreground == b.foreground && a.background == b.background && a.bold == b.bold)
            << "row " << row << " column " << column;
      }
    }
    ASSERT_EQ(modern.Cursor(), pc.Cursor());
    if (modern.Find("Dealer has : \u2591 ")) face_down_card_seen = true;
  }
  EXPECT_TRUE(face_down_card_seen);
}

TEST_F(CharsetCallTest, ATerminalAskedGetsTheCallItsAnswerChose) {
  const std::string question = std::string(door::kCharsetQuestion) + std::string(door::kCharsetQuestionCleanup);
  const Call utf8 = RunDemoCall(door::CharsetChoice::kAuto, "\x1b[1;2R");
  const Call pc = RunDemoCall(door::CharsetChoice::kAuto, "\x1b[1;4R");
  ASSERT_EQ(utf8.status, 0);
  ASSERT_EQ(pc.status, 0);
  EXPECT_EQ(utf8.sent, question + Cp437ToUtf8(Pc().sent));
  EXPECT_EQ(pc.sent, question + Pc().sent);
  EXPECT_EQ(utf8.user_file, Pc().user_file);
  EXPECT_EQ(pc.user_file, Pc().user_file);
}

}  // namespace
}  // namespace casino
