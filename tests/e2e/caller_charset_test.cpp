// The real program asking a telnet caller's terminal which character set it
// reads (--charset auto): a terminal emulator that answers as UTF-8, one
// that answers as a PC terminal, and one that never answers (on a clock run
// fast by libfaketime, so the two seconds pass in a fraction of that). In
// each the caller types ahead while the question waits; the keys count in
// order, the screen shows no trace of the question, and the call log's start
// line says what was chosen.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/caller.h"
#include "support/casino_script.h"
#include "support/door_node.h"
#include "support/fake_time.h"
#include "support/posix_test_io.h"
#include "support/process.h"
#include "support/telnet_client.h"
#include "support/temp_dir.h"
#include "support/vterm_screen.h"

namespace {

using testing_support::ChildProcess;
using testing_support::ChildSetup;
using testing_support::Cp437ToUtf8;
using testing_support::DoorNode;
using testing_support::ExitStatus;
using testing_support::Printable;
using testing_support::ReadMenu;
using testing_support::ScreenPosition;
using testing_support::TelnetClient;
using testing_support::TempDir;
using testing_support::TerminalCharset;
using testing_support::TerminalScreen;

constexpr int kLinkDescriptor = 6;
const std::string kFastClock = "@2026-12-21 10:00:01 x10";

// Drawn from the second row down, so the first keeps whatever the question
// left there; the name ends in a no-break space (255).
const std::string kBox = "\xC9" + std::string(10, '\xCD') + "\xBB";
const std::string kName = "\xBA The Node\xFF\xBA";
const std::string kOpeningDat = "\x1b[2;1H\x1b[0;1;33;44m" + kBox + "\r\n\x1b[3;1H" + kName + "\r\n\x1b[0m";

struct TerminalCase {
  const char* name;
  TerminalCharset charset;
  bool answers;
  const char* start_fields;  // of the log's start line, after link=telnet
};

const TerminalCase kTerminals[] = {
    {"Utf8Terminal", TerminalCharset::kUtf8, true, " charset=utf8 probe_column=2 probe_ms="},
    {"PcTerminal", TerminalCharset::kCp437, true, " charset=cp437 probe_column=4 probe_ms="},
    {"SilentTerminal", TerminalCharset::kCp437, false, " charset=cp437 probe_column=none probe_ms=2000 "},
};

void PrintTo(const TerminalCase& c, std::ostream* out) { *out << c.name; }

class AskTheCallersTerminalTest : public ::testing::TestWithParam<TerminalCase> {
 protected:
  void SetUp() override {
    if (!GetParam().answers && !testing_support::FakeTimeForTheDoor(kFastClock).unusable.empty()) {
      GTEST_SKIP() << "no fast clock for the door: " << testing_support::FakeTimeForTheDoor(kFastClock).unusable;
    }
  }
};

TEST_P(AskTheCallersTerminalTest, ChoosesByTheAnswerAndKeepsTheKeysTypedMeanwhile) {
  const TerminalCase& c = GetParam();
  TempDir dir;
  DoorNode node;
  node.port = "COM1";
  node.Write(dir);
  dir.Write("OPENING.DAT", kOpeningDat);
  testing_support::TcpLoopback tcp;
  ChildSetup setup;
  setup.directory = dir.path();
  setup.arguments = {"--charset", "auto", "--log", "calls.log", "-H", std::to_string(kLinkDescriptor)};
  setup.environment = {{"DOOR_COM1", std::nullopt}, {"DOOR_COM2", std::nullopt}};
  if (!c.answers) {
    setup.environment.push_back({"LD_PRELOAD", testing_support::FakeTimeForTheDoor(kFastClock).preload});
    setup.environment.push_back({"FAKETIME", kFastClock});
    setup.environment.push_back({"FAKETIME_DONT_RESET", std::nullopt});
  }
  setup.descriptors.emplace_back(kLinkDescriptor, std::move(tcp.server));
  testing_support::PipePair console_keys;
  setup.standard_input = std::move(console_keys.read_end);
  ChildProcess door(std::move(setup));
  TelnetClient client(std::move(tcp.client));
  testing_support::ScriptedCaller& caller = client.caller();
  TerminalScreen terminal(c.charset);

  // The caller presses a key for the opening screen before the terminal has
  // answered, and asks for the statistics right after.
  terminal.Feed(caller.ReadUntil("\x1b[6n"));
  // The silent one has its answer too, but never sends it.
  const std::string answer = terminal.TakeAnswers();
  EXPECT_EQ(Printable(answer), c.charset == TerminalCharset::kUtf8 ? "\\x1B[1;2R" : "\\x1B[1;4R");
  caller.Send(" " + (c.answers ? answer : "") + "p");

  terminal.Feed(caller.ReadUntil("Press Any Key"));
  {
    SCOPED_TRACE(terminal.Dump());
    // Nothing of the question is left, and the boxes are drawn right.
    EXPECT_EQ(terminal.Row(1), "");
    EXPECT_EQ(terminal.Row(2), Cp437ToUtf8(kBox));
    EXPECT_EQ(terminal.Row(3), Cp437ToUtf8(kName));
    EXPECT_EQ(terminal.Find("Press Any Key"), (ScreenPosition{22, 33}));
  }
  // Telnet still doubles a 255 sent; in UTF-8 there is none to double.
  const bool utf8 = c.answers && c.charset == TerminalCharset::kUtf8;
  EXPECT_NE(client.Data().find(utf8 ? "Node\xC2\xA0" : "Node\xFF"), std::string::npos);
  EXPECT_NE(client.Wire().find(utf8 ? "Node\xC2\xA0" : "Node\xFF\xFF"), std::string::npos);

  // The two keys typed ahead, in order, and no other.
  caller.ReadUntil("User Statistics");
  caller.ReadUntil("Press Any Key");
  caller.Send(" ");
  ReadMenu(caller);
  caller.Send("q");
  caller.ReadUntil("Press Any Key");
  caller.Send(" ");
  EXPECT_TRUE(caller.ReadToEnd());
  const ExitStatus status = door.Finish();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe() << "\n" << door.StandardError();

  std::string start;
  for (const std::string& line : testing_support::LfLines(dir.Read("calls.log"))) {
    if (line.find(" event=start ") != std::string::npos) start = line;
  }
  const std::string fields = std::string("link=telnet") + c.start_fields;
  EXPECT_NE(start.find(fields), std::string::npos) << start;
}

INSTANTIATE_TEST_SUITE_P(Terminals, AskTheCallersTerminalTest, ::testing::ValuesIn(kTerminals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
