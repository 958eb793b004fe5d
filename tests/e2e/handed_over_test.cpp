// What a board hands the door, as boards hand it: standard descriptors
// closed, the caller's descriptor shared with the board, and Enter as the
// caller's client sends it. The call plays through, the user file stays
// whole records, and the board's descriptor is as it was, even after the
// door is killed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "casino/user_record.h"
#include "support/caller.h"
#include "support/casino_script.h"
#include "support/door_node.h"
#include "support/posix_test_io.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ChildProcess;
using testing_support::ChildSetup;
using testing_support::DoorNode;
using testing_support::ExitStatus;
using testing_support::GameResult;
using testing_support::ReadMenu;
using testing_support::ScriptedCaller;
using testing_support::TempDir;

constexpr int kLine = 5;
constexpr std::size_t kCallerSlot = 1;  // ANN SMITH: 3000 K over 10 downloads, 50 minutes banked
constexpr double kKPerDownload = 300;

ChildSetup In(const TempDir& dir, std::vector<std::string> arguments) {
  return testing_support::DoorIn(dir.path(), std::move(arguments));
}

// The user file as the door writes it after a K-byte game that left download_k.
std::string UserFileAfter(const DoorNode& node, std::int32_t download_k) {
  return node.UserFileAfterKGames(kCallerSlot, download_k, kKPerDownload);
}

GameResult PlayThenQuit(ScriptedCaller& caller, GameResult (*play)(ScriptedCaller&, int)) {
  caller.ReadUntil("Press Any Key");
  caller.Send(" ");
  ReadMenu(caller);
  const GameResult game = play(caller, 10);
  caller.Send(" ");
  ReadMenu(caller);
  caller.Send("q");
  caller.ReadUntil("Press Any Key");
  caller.Send(" ");
  return game;
}

int StatusFlags(int fd) { return ::fcntl(fd, F_GETFL); }

// "caskro --raw-socket 5 <&- >&- 2>&-": the door's own pipes and files must
// not take descriptors 0 to 2, where its screen, keys and diagnostics go.
TEST(HandedOver, ClosedStandardDescriptorsLeaveTheCallAndTheUserFileWhole) {
  TempDir dir;
  DoorNode node;
  node.Write(dir);
  ChildSetup setup = In(dir, {"--raw-socket", std::to_string(kLine)});
  setup.closed = {0, 1, 2};
  testing_support::SocketPair sockets;
  setup.descriptors.emplace_back(kLine, std::move(sockets.far));
  ChildProcess door(std::move(setup));
  ScriptedCaller caller(std::move(sockets.near));

  const GameResult game = PlayThenQuit(caller, testing_support::PlayHighLow);
  EXPECT_TRUE(caller.ReadToEnd());
  const ExitStatus status = door.Finish();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
  const std::string users = node.UserFileIn(dir);
  EXPECT_EQ(users.size() % casino::kUserRecordSize, 0u) << users.size() << " bytes";
  EXPECT_EQ(users, UserFileAfter(node, game.result));
}

// The door's descriptor and the board's share one open file; killed, the
// door cannot give back a flag it set there, so it must set none.
TEST(HandedOver, TheBoardsDescriptorKeepsItsFlagsAfterASigkill) {
  struct Case {
    const char* name;
    bool pty;
  };
  for (const Case c : {Case{"Socket", false}, Case{"Pty", true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    DoorNode node;
    node.Write(dir);
    testing_support::SocketPair sockets;
    testing_support::PtyPair pty;
    ChildSetup setup = In(dir, {});
    platform::UniqueFd boards_copy;
    std::unique_ptr<ScriptedCaller> caller;
    if (c.pty) {
      setup.arguments = {"--stdio"};
      boards_copy.Reset(::dup(pty.slave.fd()));
      setup.standard_input = platform::UniqueFd(::dup(pty.slave.fd()));
      setup.standard_output = std::move(pty.slave);
      caller = std::make_unique<ScriptedCaller>(std::move(pty.master));
    } else {
      setup.arguments = {"--raw-socket", std::to_string(kLine)};
      boards_copy.Reset(::dup(sockets.far.fd()));
      setup.descriptors.emplace_back(kLine, std::move(sockets.far));
      caller = std::make_unique<ScriptedCaller>(std::move(sockets.near));
    }
    const int flags = StatusFlags(boards_copy.fd());
    ASSERT_EQ(flags & O_NONBLOCK, 0);
    ChildProcess door(std::move(setup));
    caller->ReadUntil("Press Any Key");
    EXPECT_EQ(StatusFlags(boards_copy.fd()), flags);
    door.Signal(SIGKILL);
    const ExitStatus status = door.Finish();
    EXPECT_FALSE(status.exited);
    EXPECT_EQ(StatusFlags(boards_copy.fd()), flags);
  }
}

// Clients that end a line with CR NUL (telnet not in binary mode) or CR LF,
// through a board that passes their bytes on: every guess is read whole.
TEST(HandedOver, NumberGuessPlaysToTheEndWithCrNulAndCrLf) {
  struct Case {
    const char* name;
    bool stdio;
    const char* enter_tail;
  };
  const Case cases[] = {{"SocketCrNul", false, "\0"}, {"SocketCrLf", false, "\n"},
                        {"StdioCrNul", true, "\0"},   {"StdioCrLf", true, "\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    DoorNode node;
    node.Write(dir);
    ChildSetup setup = In(dir, {});
    std::unique_ptr<ScriptedCaller> caller;
    if (c.stdio) {
      testing_support::PtyPair pty;
      setup.arguments = {"--stdio"};
      setup.standard_input = platform::UniqueFd(::dup(pty.slave.fd()));
      setup.standard_output = std::move(pty.slave);
      caller = std::make_unique<ScriptedCaller>(std::move(pty.master));
    } else {
      testing_support::SocketPair sockets;
      setup.arguments = {"--raw-socket", std::to_string(kLine)};
      setup.descriptors.emplace_back(kLine, std::move(sockets.far));
      caller = std::make_unique<ScriptedCaller>(std::move(sockets.near));
    }
    ChildProcess door(std::move(setup));
    caller->SendEnterAs(std::string(c.enter_tail, 1));
    const GameResult game = PlayThenQuit(*caller, testing_support::PlayNumberGuess);
    caller->ReadToEnd();
    const ExitStatus status = door.Finish();
    EXPECT_TRUE(status.ExitedWith(0)) << status.Describe() << door.StandardError();
    EXPECT_EQ(node.UserFileIn(dir), UserFileAfter(node, game.result));
  }
}

}  // namespace
