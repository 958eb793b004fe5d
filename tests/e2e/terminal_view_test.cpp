// What the people at either end of a call see: the caller's bytes, after the
// telnet client, drawn by a real terminal emulator that shows bytes 128..255
// in the PC character set, as BBS terminals do; and the sysop's local copy
// drawn by a UTF-8 terminal, where the door shows those bytes as the same
// characters in UTF-8 while the caller still gets the PC bytes.
#include <termios.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "support/caller.h"
#include "support/casino_script.h"
#include "support/door_node.h"
#include "support/posix_test_io.h"
#include "support/process.h"
#include "support/telnet_client.h"
#include "support/temp_dir.h"
#include "support/vterm_screen.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::ChildSetup;
using testing_support::DoorNode;
using testing_support::ExitStatus;
using testing_support::Printable;
using testing_support::ReadMenu;
using testing_support::ScreenCell;
using testing_support::ScreenPosition;
using testing_support::ScriptedCaller;
using testing_support::StripAnsi;
using testing_support::TelnetClient;
using testing_support::TempDir;
using testing_support::TerminalCharset;
using testing_support::TerminalScreen;

constexpr const char* kNormalReport = "Program terminated\r\nHalt code = 0\r\nNormal Termination\r\n";
constexpr int kLinkDescriptor = 6;
constexpr char32_t kLightShade = U'\u2591';

// A sysop's screens: placed with cursor moves, boxes in the PC set. Line ends
// are not sent, so text after one carries on where the last line stopped.
const std::string kOpeningDat =
    "\x1b[2J\x1b[1;1H\x1b[0;1;33;44m\xC9" + std::string(10, '\xCD') + "\xBB\r\n" +
    "\x1b[2;1H\xBA The Node \xBA\r\n" +
    "\x1b[3;1H\xC8" + std::string(10, '\xCD') + "\xBC\r\n" +
    "\x1b[0m\x1b[10;25HGood luck at the tables\r\n"
    ", caller.\r\n";
const std::string kMenuDat =
    "\x1b[0;1;36;40m\x1b[2;30H(D) High / Low\r\n"
    "\x1b[3;30H(C) Number Guess\r\n"
    "\x1b[4;30H(B) BlackJack\r\n"
    "\x1b[6;1H";

// How a stretch of cells looks, in ANSI colour numbers.
struct Look {
  int foreground;
  bool bold;
  int background;
};
constexpr Look kBrightGreenOnBlack{2, true, 0};
constexpr Look kBrightWhiteOnBlack{7, true, 0};
constexpr Look kBrightYellowOnBlue{3, true, 4};

void ExpectLook(const TerminalScreen& screen, ScreenPosition from, int length, Look look) {
  for (int column = from.column; column < from.column + length; ++column) {
    const ScreenCell cell = screen.Cell({from.row, column});
    EXPECT_EQ(cell.foreground, look.foreground) << "row " << from.row << " column " << column;
    EXPECT_EQ(cell.bold, look.bold) << "row " << from.row << " column " << column;
    EXPECT_EQ(cell.background, look.background) << "row " << from.row << " column " << column;
  }
}

DoorNode NodeWithPlacedScreens(const TempDir& dir) {
  DoorNode node;
  node.port = "COM1";
  node.Write(dir);
  dir.Write("OPENING.DAT", kOpeningDat);
  dir.Write("MENU.DAT", kMenuDat);
  return node;
}

// Feeds the screen what the caller has read so far.
class CallerView {
 public:
  explicit CallerView(const ScriptedCaller& caller) : caller_(caller) {}
  TerminalScreen& Now() {
    const std::size_t cursor = caller_.received().size() - caller_.unread().size();
    screen_.Feed(std::string_view(caller_.received()).substr(fed_, cursor - fed_));
    fed_ = cursor;
    return screen_;
  }

 private:
  const ScriptedCaller& caller_;
  TerminalScreen screen_{TerminalCharset::kCp437};
  std::size_t fed_ = 0;
};

// From the menu, BlackJack until a deal shows the hands (a natural on
// either side settles a game before that); returns at the hit prompt.
bool DealUntilTheHandsShow(ScriptedCaller& caller) {
  for (int deal = 0; deal < 12; ++deal) {
    caller.Send("b");
    caller.ReadUntil("How much do you want to gamble : ");
    caller.Send("10\r");
    caller.ReadUntil("Press Any Key");
    caller.Send(" ");
    if (caller.ReadUntilAny({"Take a Hit [Y/N] : ", "Dealer Total : "}) == 0) return true;
    caller.ReadUntil("Press Any Key");
    caller.Send(" ");
    ReadMenu(caller);
  }
  return false;
}

// Stands at the hit prompt, and goes back to the menu after the result.
void StandAndReturnToTheMenu(ScriptedCaller& caller) {
  caller.Send("n");
  caller.ReadUntil("Dealer Total : ");
  caller.ReadUntil("Press Any Key");
  caller.Send(" ");
  ReadMenu(caller);
}

// The cards of a hand row after its label: " X " each, X a card's mark.
std::string CardMarks(std::u32string_view cards) {
  std::string marks;
  while (cards.size() >= 3 && cards[0] == U' ' && cards[2] == U' ' &&
         std::u32string_view(U"123456789AF").find(cards[1]) != std::u32string_view::npos) {
    marks.push_back(static_cast<char>(cards[1]));
    cards.remove_prefix(3);
  }
  return cards.find_first_not_of(U' ') == std::u32string_view::npos ? marks : "?" + marks;
}

TEST(CallerViewTest, OpeningMenuStatisticsAndABlackJackHandStandWhereTheCallerExpects) {
  TempDir dir;
  const DoorNode node = NodeWithPlacedScreens(dir);
  testing_support::TcpLoopback tcp;
  ChildSetup setup;
  setup.directory = dir.path();
  setup.environment = {{"DOOR_COM1", "telnet:" + std::to_string(kLinkDescriptor)}, {"DOOR_COM2", std::nullopt}};
  setup.descriptors.emplace_back(kLinkDescriptor, std::move(tcp.server));
  testing_support::PipePair console_keys;
  setup.standard_input = std::move(console_keys.read_end);
  ChildProcess door(std::move(setup));
  TelnetClient client(std::move(tcp.client));
  ScriptedCaller& caller = client.caller();
  CallerView view(caller);

  caller.ReadUntil("Press Any Key");
  {
    const TerminalScreen& screen = view.Now();
    SCOPED_TRACE(screen.Dump());
    EXPECT_EQ(screen.Row(1), "╔══════════╗");
    EXPECT_EQ(screen.Row(2), "║ The Node ║");
    EXPECT_EQ(screen.Row(3), "╚══════════╝");
    ExpectLook(screen, {1, 1}, 12, kBrightYellowOnBlue);
    EXPECT_EQ(screen.Row(10), std::string(24, ' ') + "Good luck at the tables, caller.");
    EXPECT_EQ(screen.Row(22), std::string(32, ' ') + "Press Any Key");
    ExpectLook(screen, {22, 33}, 13, kBrightGreenOnBlack);
    EXPECT_EQ(screen.Cursor(), (ScreenPosition{22, 46}));
  }

  caller.Send(" ");
  ReadMenu(caller);
  {
    const TerminalScreen& screen = view.Now();
    SCOPED_TRACE(screen.Dump());
    // The opening screen is gone: the menu starts from a clear screen.
    for (int row : {1, 10, 22}) EXPECT_EQ(screen.Row(row), "") << "row " << row;
    EXPECT_EQ(screen.Row(2), std::string(29, ' ') + "(D) High / Low");
    EXPECT_EQ(screen.Row(4), std::string(29, ' ') + "(B) BlackJack");
    // The screen file left the cursor on row 6; the door goes on below it.
    EXPECT_EQ(screen.Row(7), "Gamble Mode : Download K-Bytes");
    ExpectLook(screen, {7, 1}, 30, kBrightWhiteOnBlack);
    EXPECT_EQ(screen.Row(8), "");
    EXPECT_EQ(screen.Row(9), "Enter Choice :");
    ExpectLook(screen, {9, 1}, 15, kBrightYellowOnBlue);
    EXPECT_EQ(screen.Cursor(), (ScreenPosition{9, 16}));
  }

  caller.Send("p");
  caller.ReadUntil("Press Any Key");
  {
    const TerminalScreen& screen = view.Now();
    SCOPED_TRACE(screen.Dump());
    EXPECT_EQ(screen.Find("User Statistics"), (ScreenPosition{2, 33}));
    EXPECT_EQ(screen.Find("~~~~~~~~~~~~~~~"), (ScreenPosition{3, 33}));
    struct Row {
      const char* label;
      const char* value;
    };
    const Row rows[] = {{"User Name :", "ANN SMITH"}, {"Upload K  :", "1234"}, {"Upload #  :", "1"},
                        {"Download K:", "3000"},      {"Download #:", "10"},   {"Time Bank :", "50"}};
    int row = 4;
    for (const Row& expected : rows) {
      EXPECT_EQ(screen.TextAt({row, 1}, 30), std::string(30, ' ')) << expected.label;
      EXPECT_EQ(screen.TextAt({row, 31}, 11), expected.label) << "row " << row;
      EXPECT_EQ(screen.TextAt({row, 43}, 80 - 42), expected.value + std::string(80 - 42 - std::strlen(expected.value), ' '))
          << "row " << row;
      ++row;
    }
    EXPECT_EQ(screen.Find("Press Any Key"), (ScreenPosition{22, 33}));
    ExpectLook(screen, {22, 33}, 13, kBrightGreenOnBlack);
  }
  caller.Send(" ");
  ReadMenu(caller);

  ASSERT_TRUE(DealUntilTheHandsShow(caller)) << "twelve deals and never a hand to play";
  {
    const TerminalScreen& screen = view.Now();
    SCOPED_TRACE(screen.Dump());
    const std::u32string dealer = screen.RowCodePoints(3);
    const std::u32string player = screen.RowCodePoints(5);
    EXPECT_EQ(screen.TextAt({3, 1}, 13), "Dealer has : ");
    // The dealer's first card is face down: the light shade block.
    EXPECT_EQ(static_cast<std::uint32_t>(dealer[13]), static_cast<std::uint32_t>(kLightShade));
    EXPECT_EQ(CardMarks(std::u32string_view(dealer).substr(15)).size(), 1U) << screen.Row(3);
    EXPECT_EQ(screen.TextAt({5, 1}, 13), "Player has : ");
    EXPECT_EQ(CardMarks(std::u32string_view(player).substr(13)).size(), 2U) << screen.Row(5);
    EXPECT_EQ(screen.Row(7), "Take a Hit [Y/N] :");
    EXPECT_EQ(screen.Cursor(), (ScreenPosition{7, 20}));
  }
  // On the line the mark is the PC byte itself.
  EXPECT_NE(StripAnsi(caller.received()).find("Dealer has : \xB0 "), std::string::npos);
  StandAndReturnToTheMenu(caller);

  caller.Send("q");
  caller.ReadUntil("Press Any Key");
  caller.Send(" ");
  EXPECT_TRUE(caller.ReadToEnd());
  const ExitStatus status = door.Finish();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
}

// ---------------------------------------------------------------------------
// The sysop's screen.

struct LocalScreenCase {
  const char* name;
  bool terminal;  // standard output a pty, else a pipe
  std::vector<std::pair<std::string, std::optional<std::string>>> locale;
  bool shows_utf8;
};

const LocalScreenCase kLocalScreens[] = {
    {"TerminalWithAUtf8Lang", true, {{"LANG", "C.UTF-8"}, {"LC_ALL", std::nullopt}}, true},
    {"TerminalWithAUtf8LcAll", true, {{"LANG", "C"}, {"LC_ALL", "C.UTF-8"}}, true},
    {"TerminalInTheCLocale", true, {{"LANG", "C"}, {"LC_ALL", std::nullopt}}, false},
    {"PipeWithAUtf8Lang", false, {{"LANG", "C.UTF-8"}, {"LC_ALL", std::nullopt}}, false},
};

void PrintTo(const LocalScreenCase& c, std::ostream* out) { *out << c.name; }

class LocalScreenTest : public ::testing::TestWithParam<LocalScreenCase> {};

TEST_P(LocalScreenTest, ShowsThePcCharactersInUtf8OnlyOnAUtf8TerminalWhileTheCallerGetsThePcBytes) {
  const LocalScreenCase& c = GetParam();
  TempDir dir;
  NodeWithPlacedScreens(dir);
  ChildSetup setup;
  setup.directory = dir.path();
  platform::UniqueFd line = testing_support::HandOverSocketLine(setup, kLinkDescriptor);
  setup.environment.push_back({"LC_CTYPE", std::nullopt});
  for (const auto& change : c.locale) setup.environment.push_back(change);
  testing_support::PipePair console_keys;
  setup.standard_input = std::move(console_keys.read_end);
  std::unique_ptr<ScriptedCaller> local;
  if (c.terminal) {
    testing_support::PtyPair pty;
    // The door's bytes as it wrote them, without the pty's LF to CR LF.
    termios settings{};
    ASSERT_EQ(::tcgetattr(pty.slave.fd(), &settings), 0);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ASSERT_EQ(::tcsetattr(pty.slave.fd(), TCSANOW, &settings), 0);
    setup.standard_output = std::move(pty.slave);
    local = std::make_unique<ScriptedCaller>(std::move(pty.master));
  }
  ChildProcess door(std::move(setup));
  ScriptedCaller caller(std::move(line));
  // Keeps the pty drained, so the door never waits on its own screen.
  const auto drain = [&] {
    if (local) local->ReadFor(20ms);
  };

  caller.ReadUntil("Press Any Key");
  drain();
  caller.Send(" ");
  ReadMenu(caller);
  drain();
  ASSERT_TRUE(DealUntilTheHandsShow(caller)) << "twelve deals and never a hand to play";
  EXPECT_NE(StripAnsi(caller.received()).find("Dealer has : \xB0 "), std::string::npos);

  if (c.terminal && c.shows_utf8) {
    // Both screens at the first hand: the same characters in the same cells.
    local->ReadUntil("Take a Hit [Y/N] : ");
    TerminalScreen caller_screen(TerminalCharset::kCp437);
    TerminalScreen sysop_screen(TerminalCharset::kUtf8);
    const std::size_t caller_seen = caller.received().size() - caller.unread().size();
    const std::size_t sysop_seen = local->received().size() - local->unread().size();
    caller_screen.Feed(caller.received().substr(0, caller_seen));
    sysop_screen.Feed(local->received().substr(0, sysop_seen));
    EXPECT_EQ(static_cast<std::uint32_t>(sysop_screen.Cell({3, 14}).code_point),
              static_cast<std::uint32_t>(kLightShade))
        << sysop_screen.Dump();
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(sysop_screen.Row(row), caller_screen.Row(row)) << "row " << row;
    }
    EXPECT_EQ(sysop_screen.Cursor(), caller_screen.Cursor());
  }
  drain();
  StandAndReturnToTheMenu(caller);
  drain();
  caller.Send("q");
  caller.ReadUntil("Press Any Key");
  caller.Send(" ");
  EXPECT_TRUE(caller.ReadToEnd());
  const ExitStatus status = door.Finish();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();

  std::string shown;
  if (local) {
    EXPECT_TRUE(local->ReadToEnd());
    shown = local->received();
  } else {
    shown = door.StandardOutput();
  }
  // The whole call as the caller had it, with only the PC bytes turned into
  // UTF-8 where the sysop's terminal reads it.
  const std::string expected =
      (c.shows_utf8 ? testing_support::Cp437ToUtf8(caller.received()) : caller.received()) + kNormalReport;
  EXPECT_EQ(shown, expected) << "first difference at byte "
                             << std::mismatch(shown.begin(), shown.end(), expected.begin(), expected.end()).first -
                                    shown.begin();
  const std::string mark = c.shows_utf8 ? "Dealer has : \xE2\x96\x91 " : "Dealer has : \xB0 ";
  EXPECT_NE(StripAnsi(shown).find(mark), std::string::npos) << Printable(mark);
}

INSTANTIATE_TEST_SUITE_P(Locales, LocalScreenTest, ::testing::ValuesIn(kLocalScreens),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
