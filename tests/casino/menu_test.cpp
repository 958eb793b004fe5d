#include "casino/menu.h"

#include <gtest/gtest.h>

#include <string>

#include "support/casino_fixture.h"

namespace casino {
namespace {

using testing_support::CasinoFixture;
using testing_support::NodeSetup;

const std::string kClear = "\x1b[0m\x1b[2J\x1b[H";
const std::string kPressAnyKey = "\x1b[22;33H\x1b[0;1;32;40mPress Any Key";

std::string Sgr(const char* body) { return std::string("\x1b[") + body + "m"; }
std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// The menu as the caller first sees it, after the opening screen's prompt.
std::string Menu(const char* mode_line, bool colour_changes = true) {
  return kClear + "<menu>" + "\r\n" + (colour_changes ? Sgr("0;1;37;40") : "") + mode_line + "\r\n" + "\r\n" +
         Sgr("0;1;33;44") + "Enter Choice : ";
}

class MenuTest : public CasinoFixture {
 protected:
  // Runs a call with the caller's keys and returns what was sent after the
  // opening screen's "Press Any Key".
  std::string Call(const std::string& keys, const NodeSetup& setup = NodeSetup{}) {
    WriteNode(setup);
    fakes.line.Type(keys);
    EXPECT_EQ(RunCall(), 0);
    const std::string opening = "<opening>" + kPressAnyKey;
    EXPECT_TRUE(sent().starts_with(opening)) << sent();
    return sent().substr(opening.size());
  }
};

TEST_F(MenuTest, MenuBytes) {
  const std::string after = Call(" q ");
  EXPECT_TRUE(after.starts_with(Menu("Gamble Mode : Download K-Bytes"))) << after;
}

TEST_F(MenuTest, GambleModeLineAfterEachChoice) {
  // A, then keys A and B are ignored, then 2; the menu comes back in the new mode.
  const std::string after = Call(" aAB2a1q ");
  const std::string select = "\r\n<select>\r\n" + Sgr("0;1;35;40") + "Enter Choice : ";
  const std::string expected = Menu("Gamble Mode : Download K-Bytes") + select +
                               Menu("Gamble Mode : Time Bank Minutes") + select +
                               Menu("Gamble Mode : Download K-Bytes");
  EXPECT_TRUE(after.starts_with(expected)) << after;
}

std::string Farewell() {
  return kClear + "<final>" + Sgr("0;1;37;40") + "Thanks for playing CASINO-KRO!\r\n\r\n" + Sgr("0;1;36;40") +
         "Now Returning to " + Sgr("0;1;31;40") + "KRO!" + Sgr("0;1;36;40") + " - " + Sgr("0;1;33;40") + "Kro BBS" +
         "\r\n\r\n" + kPressAnyKey + "\r\n";
}

TEST_F(MenuTest, OtherKeysAtTheMenuDoNothing) {
  const std::string after = Call(" 7 zX\r\x1b\x80Q ");
  EXPECT_EQ(after, Menu("Gamble Mode : Download K-Bytes") + Farewell());
}

TEST_F(MenuTest, StatisticsScreen) {
  NodeSetup setup;
  setup.callers = {{"ANN SMITH", 2500.4, -1234.6, 5, 4, -7}};
  const std::string after = Call(" p q ", setup);
  const std::string yellow = Sgr("0;1;33;40"), magenta = Sgr("0;1;35;40");
  auto row = [&](const char* label, const char* value) {
    return yellow + Blanks(30) + label + magenta + value + "\r\n";
  };
  const std::string expected = Menu("Gamble Mode : Download K-Bytes") + kClear + "\r\n" + Sgr("0;1;34;40") +
                               Blanks(32) + "User Statistics\r\n" + Blanks(32) + "~~~~~~~~~~~~~~~\r\n" +
                               row("User Name : ", "ANN SMITH") + row("Upload K  : ", "2500") +
                               row("Upload #  : ", "5") + row("Download K: ", "-1235") +
                               row("Download #: ", "4") + row("Time Bank : ", "-7") + "\r\n" + kPressAnyKey;
  EXPECT_TRUE(after.starts_with(expected)) << after;
}

TEST_F(MenuTest, StatisticsLabelsAndValuesStartInTheirColumns) {
  const std::string after = Call(" p q ");
  for (const char* label : {"User Name : ", "Upload K  : ", "Download #: ", "Time Bank : "}) {
    const std::size_t at = after.find(label);
    ASSERT_NE(at, std::string::npos) << label;
    // The row's text starts after its colour sequence: 30 blanks, then the label.
    EXPECT_EQ(after.substr(at - 30, 30), Blanks(30)) << label;
    EXPECT_EQ(std::string(label).size(), 12u);
  }
}

TEST_F(MenuTest, InstructionsArePagedThenWaitForAKey) {
  const std::string after = Call(" iy q ");
  std::string first_page, rest;
  for (int i = 1; i <= 24; ++i) first_page += "Rule " + std::to_string(i) + "\r\n";
  for (int i = 25; i <= 30; ++i) rest += "Rule " + std::to_string(i) + "\r\n";
  std::string rub_outs;
  for (int i = 0; i < 12; ++i) rub_outs += "\b \b";
  const std::string cyan = Sgr("0;1;36;40");
  const std::string expected = Menu("Gamble Mode : Download K-Bytes") + kClear + cyan + first_page +
                               Sgr("0;1;37;40") + "More? (Y,n) " + rub_outs + cyan + rest + Sgr("0;1;35;40") +
                               "\r\n" + Blanks(27) + "Press a Key to Continue" + Menu("Gamble Mode : Download K-Bytes");
  EXPECT_TRUE(after.starts_with(expected)) << after;
}

TEST_F(MenuTest, InstructionsStoppedAtThePrompt) {
  const std::string after = Call(" in q ");
  EXPECT_NE(after.find("Rule 24\r\n"), std::string::npos);
  EXPECT_EQ(after.find("Rule 25"), std::string::npos);
}

TEST_F(MenuTest, FarewellScreen) {
  const std::string after = Call(" q ");
  EXPECT_EQ(after, Menu("Gamble Mode : Download K-Bytes") + Farewell());
}

TEST_F(MenuTest, MissingMenuScreenStillShowsTheModeLineAndPrompt) {
  NodeSetup setup;
  setup.missing_screen = "MENU.DAT";
  const std::string after = Call(" q ", setup);
  const std::string expected = kClear + Sgr("0;0;34;40") + "ShowAnsiFile error: missing file: " + Sgr("0;0;35;40") +
                               "MENU.DAT\r\n" + "\r\n" + Sgr("0;1;37;40") + "Gamble Mode : Download K-Bytes\r\n\r\n" +
                               Sgr("0;1;33;44") + "Enter Choice : ";
  EXPECT_TRUE(after.starts_with(expected)) << after;
}

TEST_F(MenuTest, LocalModeMenuWorksFromTheKeyboard) {
  NodeSetup setup;
  setup.port = "COM0";
  WriteNode(setup);
  fakes.console.Type(" p a2 q ");
  EXPECT_EQ(RunCall(), 0);
  EXPECT_EQ(sent(), "");
  EXPECT_NE(screen().find("User Statistics"), std::string::npos);
  EXPECT_NE(screen().find("Gamble Mode : Time Bank Minutes"), std::string::npos);
  EXPECT_TRUE(screen().ends_with("Program terminated\r\nHalt code = 0\r\nNormal Termination\r\n"));
}

}  // namespace
}  // namespace casino
