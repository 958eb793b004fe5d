// The real program beside what a board really does to it: a tool that holds
// USER.LST's lock for good, the board's SIGHUP, SIGTERM and SIGKILL while
// the door waits to save, a standard error that is a pipe nobody reads.
// The door never waits past its bounds, says why, and keeps the call's game.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "casino/user_record.h"
#include "support/caller.h"
#include "support/casino_script.h"
#include "support/door_node.h"
#include "support/fake_time.h"
#include "support/posix_test_io.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

// A door minute in a real second.
const std::string kFastClock = "@2026-12-21 10:00:01 x60";

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::ChildProcess;
using testing_support::ChildSetup;
using testing_support::DoorNode;
using testing_support::Eventually;
using testing_support::ExitStatus;
using testing_support::GameResult;
using testing_support::HeldLock;
using testing_support::ScriptedCaller;
using testing_support::TempDir;

constexpr int kLinkDescriptor = 5;
constexpr std::size_t kCallerSlot = 1;  // ANN SMITH: 3000 K over 10 downloads
constexpr double kKPerDownload = 300;
constexpr const char* kBusyLine = "The casino is busy. Please try again in a few minutes.";

struct Door {
  std::unique_ptr<ChildProcess> process;
  std::unique_ptr<ScriptedCaller> caller;
  platform::UniqueFd keys;  // the local console's
};

struct DoorStart {
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  platform::UniqueFd standard_output;
  platform::UniqueFd standard_error;
};

// A remote call on node_dir, the caller at the far end of a socket.
Door StartDoor(const TempDir& node_dir, DoorStart start = {}) {
  testing_support::PipePair keys;
  ChildSetup setup;
  setup.directory = node_dir.path();
  setup.arguments = std::move(start.arguments);
  platform::UniqueFd line = testing_support::HandOverSocketLine(setup, kLinkDescriptor);
  for (auto& variable : start.environment) setup.environment.push_back(std::move(variable));
  setup.standard_input = std::move(keys.read_end);
  setup.standard_output = std::move(start.standard_output);
  setup.standard_error = std::move(start.standard_error);
  Door door;
  door.keys = std::move(keys.write_end);
  door.process = std::make_unique<ChildProcess>(std::move(setup));
  door.caller = std::make_unique<ScriptedCaller>(std::move(line));
  return door;
}

DoorNode RemoteNode() {
  DoorNode node;
  node.port = "COM1";
  return node;
}

// The node's user file once the caller's DownloadK is download_k.
std::string UserFileAfter(const DoorNode& node, std::int32_t download_k) {
  return node.UserFileAfterKGames(kCallerSlot, download_k, kKPerDownload);
}

// Through the opening and one High/Low game, back to the menu's prompt.
using testing_support::PlayOneGame;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A local call that quits at once: the next call of a board, which applies
// what the journal holds.
ExitStatus NextCall(const TempDir& dir, std::string& standard_error) {
  ChildProcess door(testing_support::LocalDoorIn(dir.path(), " q "));
  const ExitStatus status = door.Finish(60s);
  standard_error = door.StandardError();
  return status;
}

// A remote call on a node of its own, one game played in it, and another
// program that takes USER.LST's lock before the door saves.
struct GameThenLockedSave {
  GameThenLockedSave() {
    node.Write(dir);
    door = StartDoor(dir);
    game = PlayOneGame(*door.caller);
    tool = std::make_unique<HeldLock>(user_file);
  }
  // The lock let go: the next call puts the game in the file, once, and
  // leaves no journal.
  void ExpectTheNextCallSavesTheGame() {
    tool->Release();
    std::string error;
    EXPECT_TRUE(NextCall(dir, error).ExitedWith(0)) << error;
    EXPECT_EQ(error, "");
    EXPECT_TRUE(node.UserFileIn(dir) == UserFileAfter(node, game.result)) << "the game is not in the file";
    EXPECT_FALSE(std::filesystem::exists(user_file + ".pending"));
  }

  TempDir dir;
  const DoorNode node = RemoteNode();
  const std::string user_file = (dir.path() / "USER.LST").string();
  Door door;
  GameResult game;
  std::unique_ptr<HeldLock> tool;
};

// ---------------------------------------------------------------------------
// USER.LST locked by another program for good.

TEST(BoundedWaitTest, LockHeldForGoodAtTheStartTellsTheCallerAndEndsWithinTwelveSeconds) {
  TempDir dir;
  const DoorNode node = RemoteNode();
  node.Write(dir);
  const std::string user_file = (dir.path() / "USER.LST").string();
  HeldLock tool(user_file);
  const Clock::time_point start = Clock::now();
  Door door = StartDoor(dir);
  door.caller->ReadUntil(kBusyLine, 30s);
  const ExitStatus status = door.process->Finish(30s);
  const double took = SecondsSince(start);
  EXPECT_TRUE(status.ExitedWith(33)) << status.Describe();
  EXPECT_GE(took, 9.9);
  EXPECT_LT(took, 12) << "the door waited past its bound";
  EXPECT_EQ(door.process->StandardError(),
            "caskro: USER.LST: " + user_file + ": lock: still locked by another program after 10 seconds\n");
  EXPECT_TRUE(node.UserFileIn(dir) == node.UserFileBytes());
  EXPECT_FALSE(std::filesystem::exists(user_file + ".pending"));
}

// The caller quits; a tool holds the lock. The board hangs up the door,
// then terminates it 5 seconds on: the door saves anyway, as far as the
// journal, and is gone when its bound has passed; the next call, the lock
// free, puts the game in the file.
TEST(BoundedWaitTest, SaveKeptOutForGoodThroughHangupAndTerminationGoesToTheJournal) {
  GameThenLockedSave call;
  Door& door = call.door;
  const std::string& user_file = call.user_file;
  door.caller->Send("Q");
  door.caller->ReadUntil("Press Any Key");
  door.caller->Send(" ");
  const Clock::time_point save = Clock::now();
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(user_file + ".pending"); }))
      << "no journal entry before the wait";
  door.process->Signal(SIGHUP);
  std::this_thread::sleep_for(500ms);  // the board's pause, shortened
  EXPECT_TRUE(door.process->Running()) << "SIGHUP cut the save's wait short";
  door.process->Signal(SIGTERM);
  const ExitStatus status = door.process->Finish(30s);
  EXPECT_LT(SecondsSince(save), 20);
  EXPECT_TRUE(status.ExitedWith(33)) << status.Describe();
  EXPECT_EQ(door.process->StandardError(),
            "caskro: USER.LST: " + user_file +
                ": lock: still locked by another program after 15 seconds; the call's results are kept in " +
                user_file + ".pending\n");
  EXPECT_TRUE(call.node.UserFileIn(call.dir) == call.node.UserFileBytes());
  call.ExpectTheNextCallSavesTheGame();
}

// The board does not wait for the bound: SIGKILL soon after SIGHUP and
// SIGTERM. The game was in the journal before the door began to wait.
TEST(BoundedWaitTest, DoorKilledWhileItWaitsToSaveLosesNothing) {
  GameThenLockedSave call;
  Door& door = call.door;
  door.caller->HangUp();
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(call.user_file + ".pending"); }));
  door.process->Signal(SIGHUP);
  door.process->Signal(SIGTERM);
  door.process->Signal(SIGKILL);
  const ExitStatus status = door.process->Finish(30s);
  EXPECT_FALSE(status.exited) << status.Describe();
  call.ExpectTheNextCallSavesTheGame();
}

// A log that is a FIFO nobody reads is refused at once, with its warning;
// anything else that is no file or FIFO too.
TEST(BoundedWaitTest, LogThatWouldHoldTheDoorIsRefusedWithItsWarning) {
  TempDir dir;
  DoorNode node;
  node.Write(dir);
  const std::filesystem::path fifo = dir.path() / "calls.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string log;
    std::string reason;
  };
  for (const Case& c : {Case{fifo.string(), "a FIFO that nobody reads"}, Case{"/dev/null", "not a plain file or FIFO"}}) {
    ChildProcess door(testing_support::LocalDoorIn(dir.path(), " q ", {"--log", c.log}));
    const ExitStatus status = door.Finish(30s);
    EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
    EXPECT_EQ(door.StandardError(), "caskro: log: " + c.log + ": " + c.reason + "; calls are not logged\n");
  }
}

// ---------------------------------------------------------------------------
// Standard error a pipe nobody reads.

// A whole game on the caller's line, then SIGTERM at the menu: the door is
// gone within 2 seconds, with the game saved.
void PlayThenTerminate(const TempDir& dir, const DoorNode& node, Door& door) {
  const GameResult game = PlayOneGame(*door.caller);
  const Clock::time_point terminated = Clock::now();
  door.process->Signal(SIGTERM);
  const ExitStatus status = door.process->Finish(30s);
  EXPECT_LT(SecondsSince(terminated), 2) << "SIGTERM was not acted on";
  EXPECT_TRUE(status.ExitedWith(1)) << status.Describe();
  EXPECT_TRUE(node.UserFileIn(dir) == UserFileAfter(node, game.result)) << "the game is not in the file";
}

TEST(BoundedWaitTest, StandardErrorThatNobodyReadsHoldsUpNothing) {
  TempDir dir;
  const DoorNode node = RemoteNode();
  node.Write(dir);
  testing_support::PipePair error;
  FillPipe(error);
  DoorStart start;
  // A warning at the very start, before the call.
  start.arguments = {"--log", (dir.path() / "no/such/dir/calls.log").string()};
  start.standard_error = platform::UniqueFd(::dup(error.write_end.fd()));
  Door door = StartDoor(dir, std::move(start));
  PlayThenTerminate(dir, node, door);
}

// 2>&1 into a board's stalled logger: standard output is given up after its
// minute, standard error after its second. On a clock 60 times as fast.
TEST(BoundedWaitTest, StandardOutputAndErrorSharingAPipeThatNobodyReadsHoldUpNothing) {
  const testing_support::FakeTimePreload& fast = testing_support::FakeTimeForTheDoor(kFastClock);
  if (!fast.unusable.empty()) GTEST_SKIP() << "no fast clock for the door: " << fast.unusable;
  TempDir dir;
  const DoorNode node = RemoteNode();
  node.Write(dir);
  testing_support::PipePair shared;
  FillPipe(shared);
  DoorStart start;
  start.arguments = {"--log", (dir.path() / "no/such/dir/calls.log").string()};
  start.environment = {{"LD_PRELOAD", fast.preload}, {"FAKETIME", kFastClock}, {"TZ", "UTC0"}};
  start.standard_output = platform::UniqueFd(::dup(shared.write_end.fd()));
  start.standard_error = platform::UniqueFd(::dup(shared.write_end.fd()));
  Door door = StartDoor(dir, std::move(start));
  PlayThenTerminate(dir, node, door);
}

}  // namespace
