// The door beside a board's own console: a terminal on standard input that
// is not the door's to take (started in the background of it, another
// session's, or named so by --no-local-keys) keeps its mode and its keys,
// and the door is not stopped by it; and a standard error that is the
// caller's line never shows the caller the sysop's diagnostics.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support/caller.h"
#include "support/casino_script.h"
#include "support/door_node.h"
#include "support/posix_test_io.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::ChildSetup;
using testing_support::DoorNode;
using testing_support::ExitStatus;
using testing_support::PtyPair;
using testing_support::ReadMenu;
using testing_support::ScriptedCaller;
using testing_support::TempDir;

constexpr int kSocket = 5;
// As the console shows it: its output processing, left as the shell set it,
// puts a CR before every LF.
constexpr const char* kNormalReportShown = "Program terminated\r\r\nHalt code = 0\r\r\nNormal Termination\r\r\n";

using testing_support::ExpectSameTerminal;
using testing_support::TerminalAttributes;

ChildSetup In(const TempDir& dir, std::vector<std::string> arguments) {
  return testing_support::DoorIn(dir.path(), std::move(arguments));
}

// A game and a quit, the caller on the socket.
void PlayAndQuit(ScriptedCaller& caller) {
  caller.Send(" ");
  ReadMenu(caller);
  testing_support::PlayHighLow(caller, 10);
  caller.Send(" ");
  ReadMenu(caller);
  caller.Send("q");
  caller.ReadUntil("Press Any Key");
  caller.Send(" ");
  EXPECT_TRUE(caller.ReadToEnd());
}

// The board's console: a pty whose every output setting is as a shell
// leaves it, with TOSTOP on, so a background door that wrote there or
// changed its mode would be stopped.
struct BoardConsole {
  BoardConsole() {
    termios t = TerminalAttributes(pty.slave.fd());
    t.c_lflag |= TOSTOP;
    EXPECT_EQ(tcsetattr(pty.slave.fd(), TCSANOW, &t), 0);
    before = TerminalAttributes(pty.slave.fd());
  }
  // The console as the door's standard input and output.
  void HandTo(ChildSetup& setup) const {
    setup.standard_input = platform::UniqueFd(::dup(pty.slave.fd()));
    setup.standard_output = platform::UniqueFd(::dup(pty.slave.fd()));
  }
  // What the door showed there, and the keys the sysop typed, still unread.
  std::string Screen() { return testing_support::ReadBytes(pty.master.fd(), 1 << 20, 200ms); }
  std::string UnreadKeys() { return testing_support::ReadBytes(pty.slave.fd(), 6, 2000ms); }

  PtyPair pty;
  termios before{};
};

struct ConsoleCase {
  const char* name;
  std::vector<std::string> options;
  bool session_of_its_own;  // the console is the door's controlling terminal
  bool in_background;
  bool other_session;  // the console is another session's
};

const ConsoleCase kConsoleCases[] = {
    {"StartedInTheBackground", {}, true, true, false},
    {"NoLocalKeysInTheForeground", {"--no-local-keys"}, true, false, false},
    {"NoLocalKeysOnAConsoleOfItsOwn", {"--no-local-keys"}, false, false, false},
    {"AnotherSessionsTerminal", {}, false, false, true},
};

void PrintTo(const ConsoleCase& c, std::ostream* out) { *out << c.name; }

class BoardConsoleTest : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(BoardConsoleTest, TheConsoleKeepsItsModeAndKeysAndTheCallPlays) {
  const ConsoleCase& c = GetParam();
  TempDir dir;
  DoorNode node;
  node.Write(dir);
  BoardConsole console;
  std::unique_ptr<testing_support::SessionHolder> sysop;
  if (c.other_session) sysop = std::make_unique<testing_support::SessionHolder>(console.pty.slave.fd());

  std::vector<std::string> arguments = {"--raw-socket", std::to_string(kSocket)};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  ChildSetup setup = In(dir, arguments);
  console.HandTo(setup);
  if (c.session_of_its_own) setup.controlling_terminal = 0;
  setup.in_background = c.in_background;
  testing_support::SocketPair sockets;
  setup.descriptors.emplace_back(kSocket, std::move(sockets.far));
  ChildProcess door(std::move(setup));
  ScriptedCaller caller(std::move(sockets.near));

  // Not stopped before the opening screen.
  caller.ReadUntil("Press Any Key");
  ExpectSameTerminal(TerminalAttributes(console.pty.slave.fd()), console.before);
  testing_support::WriteBytes(console.pty.master.fd(), "sysop\n");
  PlayAndQuit(caller);
  const ExitStatus status = door.Finish();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe() << door.StandardError();

  ExpectSameTerminal(TerminalAttributes(console.pty.slave.fd()), console.before);
  // The local copy still goes to the console, and the report after it.
  EXPECT_TRUE(console.Screen().ends_with(kNormalReportShown));
  EXPECT_EQ(console.UnreadKeys(), "sysop\n");
  EXPECT_EQ(node.UserFileIn(dir).size(), node.UserFileBytes().size());
}

INSTANTIATE_TEST_SUITE_P(BoardConsole, BoardConsoleTest, ::testing::ValuesIn(kConsoleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Run from a shell in the foreground, the door takes its terminal as the
// local keyboard, as it always did: local mode plays on it.
TEST(BoardConsole, LocalModeInTheForegroundOfItsTerminalPlaysThere) {
  TempDir dir;
  DoorNode node;
  node.Write(dir);
  BoardConsole console;
  ChildSetup setup = In(dir, {});
  console.HandTo(setup);
  setup.controlling_terminal = 0;
  ChildProcess door(std::move(setup));
  ScriptedCaller sysop(platform::UniqueFd(::dup(console.pty.master.fd())));
  sysop.ReadUntil("Press Any Key");
  // Raw while the door has it: keys without Enter, not echoed.
  EXPECT_EQ(TerminalAttributes(console.pty.slave.fd()).c_lflag & (ICANON | ECHO), 0u);
  sysop.Send(" ");
  ReadMenu(sysop);
  sysop.Send("q");
  sysop.ReadUntil("Press Any Key");
  sysop.Send(" ");
  sysop.ReadUntil(kNormalReportShown);
  const ExitStatus status = door.Finish();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe() << door.StandardError();
  ExpectSameTerminal(TerminalAttributes(console.pty.slave.fd()), console.before);
}

// A board that runs doors on a pty gives it as standard input, output and
// error: every diagnostic goes to the system log, before the line is open
// (a log that cannot be opened) and after (a caller the user file lacks).
TEST(CallersStandardError, NoDiagnosticByteReachesTheCaller) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  };
  const Case cases[] = {
      {"Stdio", {"--stdio", "--log", "/nonexistent/caskro/calls.log"}, {}},
      {"Com1OnStandardInput", {}, {{"DOOR_COM1", "fd:0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    DoorNode node;
    node.port = "COM1";
    node.first_name = "NOBODY";  // not in the user file
    node.Write(dir);
    PtyPair pty;
    ChildSetup setup = In(dir, c.arguments);
    for (const auto& change : c.environment) setup.environment.push_back(change);
    setup.standard_input = platform::UniqueFd(::dup(pty.slave.fd()));
    setup.standard_output = platform::UniqueFd(::dup(pty.slave.fd()));
    setup.standard_error = platform::UniqueFd(::dup(pty.slave.fd()));
    ChildProcess door(std::move(setup));
    pty.slave.Close();
    ScriptedCaller caller(std::move(pty.master));
    // The report is the door's standard output, and so the caller's.
    caller.ReadUntil("Exitcode = 100");
    caller.ReadToEnd(2s);
    const ExitStatus status = door.Finish();
    EXPECT_TRUE(status.ExitedWith(100)) << status.Describe();
    EXPECT_EQ(caller.received().find("caskro"), std::string::npos) << testing_support::Printable(caller.received());
    EXPECT_EQ(caller.received().find(dir.path().string()), std::string::npos);
    EXPECT_EQ(caller.received().find("NOBODY"), std::string::npos);
  }
}

}  // namespace
