// The time limit and the idle cut-off of the real program, watched from the
// caller's side on a clock that runs fast: libfaketime, preloaded into the
// door, starts its clock just past the hour and runs it kRate times as fast,
// poll and sleep timeouts included, so a door minute passes in a fraction of
// a real second. The caller measures real time and turns it into door minutes;
// the door's own minutes change on the minute, so each event is expected at
// a whole minute, give or take the time the door takes to start.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "casino/user_record.h"
#include "support/caller.h"
#include "support/casino_script.h"
#include "support/door_node.h"
#include "support/fake_time.h"
#include "support/posix_test_io.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::ChildProcess;
using testing_support::ChildSetup;
using testing_support::DoorNode;
using testing_support::ExitStatus;
using testing_support::GameResult;
using testing_support::Printable;
using testing_support::ReadMenu;
using testing_support::ScriptedCaller;
using testing_support::TempDir;

constexpr int kRate = 30;  // a door minute in two real seconds
// A second past the hour: the door's time of day may lag by a system tick,
// which at this rate is a good part of a second, and on the hour itself
// that would start the call in the minute before.
const std::string kFakeTime = "@2026-12-21 10:00:01 x" + std::to_string(kRate);
// How far from a whole minute an event may come: a little early for the
// clock's rounding and the door's first second, more late for a busy
// machine (two seconds of it here), which may hold the door or the caller
// off the CPU when the minute changes.
constexpr double kEarlyMinutes = 0.3;
constexpr double kLateMinutes = 0.9;

constexpr const char* kCutOffReport = "Time Limit Exceeded / User Inactivity\r\n";
constexpr int kLinkDescriptor = 5;
constexpr std::size_t kCallerSlot = 1;  // ANN SMITH: 3000 K over 10 downloads
constexpr double kKPerDownload = 300;

// The door with libfaketime preloaded, or why it cannot be had.
const testing_support::FakeTimePreload& TheFakeClock() { return testing_support::FakeTimeForTheDoor(kFakeTime); }

// A real wait as long as minutes of the door's.
std::chrono::milliseconds DoorMinutes(int minutes) { return std::chrono::milliseconds(60'000 * minutes / kRate); }

double DoorMinutesSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count() * kRate / 60.0;
}

void ExpectAtMinute(double minutes, int whole_minute, const char* what) {
  EXPECT_GE(minutes, whole_minute - kEarlyMinutes) << what << " came at door minute " << minutes;
  EXPECT_LE(minutes, whole_minute + kLateMinutes) << what << " came at door minute " << minutes;
}

struct FastCall {
  Clock::time_point started;
  std::unique_ptr<ChildProcess> door;
  std::unique_ptr<ScriptedCaller> caller;
  platform::UniqueFd console_keys;
};

// The clock starts just past the hour, in a zone of its own, far from midnight.
FastCall StartFastCall(const TempDir& dir) {
  testing_support::PipePair keys;
  ChildSetup setup;
  setup.directory = dir.path();
  setup.environment = {{"TZ", "UTC0"},
                       {"LD_PRELOAD", TheFakeClock().preload},
                       {"FAKETIME", kFakeTime},
                       {"FAKETIME_DONT_RESET", std::nullopt}};
  platform::UniqueFd line = testing_support::HandOverSocketLine(setup, kLinkDescriptor);
  setup.standard_input = std::move(keys.read_end);
  FastCall call;
  call.console_keys = std::move(keys.write_end);
  call.door = std::make_unique<ChildProcess>(std::move(setup));
  call.caller = std::make_unique<ScriptedCaller>(std::move(line));
  // The door's clock starts with it; its opening screen comes right after,
  // however long a busy machine took to start it.
  call.caller->ReadUntil("Welcome");
  call.started = Clock::now();
  return call;
}

DoorNode FastNode(int time_left) {
  DoorNode node;
  node.port = "COM1";
  node.time_left = std::to_string(time_left);
  return node;
}

std::string UserFileAfter(const DoorNode& node, std::int32_t download_k) {
  return node.UserFileAfterKGames(kCallerSlot, download_k, kKPerDownload);
}

// Where two user files differ, as record and byte, for failure messages.
std::string Differences(const std::string& actual, const std::string& expected) {
  std::string where;
  int shown = 0;
  for (std::size_t i = 0; i < std::max(actual.size(), expected.size()) && shown < 12; ++i) {
    if (i < actual.size() && i < expected.size() && actual[i] == expected[i]) continue;
    where += " " + std::to_string(i / casino::kUserRecordSize) + ":" + std::to_string(i % casino::kUserRecordSize);
    ++shown;
  }
  return "sizes " + std::to_string(actual.size()) + "/" + std::to_string(expected.size()) + ", record:byte" +
         (where.empty() ? " none" : where);
}

// Through the opening and one High/Low game, back to the menu's prompt; the
// game's result must reach the user file whatever ends the call.
using testing_support::PlayOneGame;

class FastClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TheFakeClock().unusable.empty()) GTEST_SKIP() << "no fast clock for the door: " << TheFakeClock().unusable;
  }
};

// ---------------------------------------------------------------------------

struct TimeLimitCase {
  int time_left;  // minutes, from the drop file
  int cut_at;     // the door minute the call ends in: the first one counts
};

void PrintTo(const TimeLimitCase& c, std::ostream* out) {
  *out << c.time_left << " minutes left, cut at minute " << c.cut_at;
}

class TimeLimitTest : public FastClockTest, public ::testing::WithParamInterface<TimeLimitCase> {};

TEST_P(TimeLimitTest, TheCallEndsWithCodeTwoWhenItsMinutesAreUsedUpAndTheRecordIsSaved) {
  const TimeLimitCase& limit = GetParam();
  TempDir dir;
  const DoorNode node = FastNode(limit.time_left);
  node.Write(dir);
  FastCall call = StartFastCall(dir);
  ScriptedCaller& caller = *call.caller;
  const GameResult game = PlayOneGame(caller);
  ASSERT_LT(DoorMinutesSince(call.started), limit.cut_at - kEarlyMinutes) << "the game took too long to test the limit";

  // The caller waits at the menu, well short of the idle warning.
  const std::size_t at_menu = caller.received().size();
  EXPECT_TRUE(caller.ReadToEnd(std::chrono::milliseconds(60'000 * (limit.cut_at + 2) / kRate)))
      << "the door kept the line open";
  ExpectAtMinute(DoorMinutesSince(call.started), limit.cut_at, "the end of the call");
  EXPECT_EQ(Printable(caller.received().substr(at_menu)), "") << "after the menu";

  const ExitStatus status = call.door->Finish();
  EXPECT_TRUE(status.ExitedWith(2)) << status.Describe();
  const std::string report = call.door->StandardOutput();
  EXPECT_TRUE(report.ends_with(std::string("Enter Choice : Program terminated\r\nHalt code = 2\r\n") + kCutOffReport))
      << Printable(report.substr(report.size() > 200 ? report.size() - 200 : 0));
  const std::string saved = node.UserFileIn(dir);
  EXPECT_TRUE(saved == UserFileAfter(node, game.result))
      << game.result_line << "; " << Differences(saved, UserFileAfter(node, game.result));
}

INSTANTIATE_TEST_SUITE_P(Minutes, TimeLimitTest, ::testing::Values(TimeLimitCase{2, 1}, TimeLimitCase{5, 4}),
                         [](const auto& info) { return "TimeLeft" + std::to_string(info.param.time_left); });

// ---------------------------------------------------------------------------

class IdleTest : public FastClockTest {};

TEST_F(IdleTest, OneBellAtTheFifthIdleMinuteThreeAtTheSixthThenCodeThreeWithTheRecordSaved) {
  TempDir dir;
  const DoorNode node = FastNode(60);
  node.Write(dir);
  FastCall call = StartFastCall(dir);
  ScriptedCaller& caller = *call.caller;
  const GameResult game = PlayOneGame(caller);
  ASSERT_LT(DoorMinutesSince(call.started), 1 - kEarlyMinutes) << "the game took too long to count idle minutes";

  const std::size_t at_menu = caller.received().size();
  caller.ReadUntil("\a", DoorMinutes(7));
  ExpectAtMinute(DoorMinutesSince(call.started), 5, "the warning bell");
  EXPECT_EQ(Printable(caller.received().substr(at_menu)), "\\x07");
  caller.ReadUntil("\a\a\a", DoorMinutes(3));
  ExpectAtMinute(DoorMinutesSince(call.started), 6, "the three bells");
  EXPECT_TRUE(caller.ReadToEnd(DoorMinutes(3))) << "the door kept the line open";
  // Four bells in all, and nothing else.
  EXPECT_EQ(Printable(caller.received().substr(at_menu)), "\\x07\\x07\\x07\\x07");

  const ExitStatus status = call.door->Finish();
  EXPECT_TRUE(status.ExitedWith(3)) << status.Describe();
  EXPECT_TRUE(call.door->StandardOutput().ends_with(std::string("Halt code = 3\r\n") + kCutOffReport))
      << Printable(call.door->StandardOutput().substr(0, 200));
  const std::string saved = node.UserFileIn(dir);
  EXPECT_TRUE(saved == UserFileAfter(node, game.result))
      << game.result_line << "; " << Differences(saved, UserFileAfter(node, game.result));
}

TEST_F(IdleTest, AKeyAfterTheWarningStartsTheIdleMinutesAgain) {
  TempDir dir;
  const DoorNode node = FastNode(60);
  node.Write(dir);
  FastCall call = StartFastCall(dir);
  ScriptedCaller& caller = *call.caller;
  caller.ReadUntil("Press Any Key");
  caller.Send(" ");
  ReadMenu(caller);
  const std::size_t at_menu = caller.received().size();
  caller.ReadUntil("\a", DoorMinutes(7));
  ExpectAtMinute(DoorMinutesSince(call.started), 5, "the warning bell");

  // Half a minute on, a key that is no choice: the menu waits again, afresh.
  std::this_thread::sleep_for(std::chrono::milliseconds(30'000 / kRate));
  caller.Send("z");
  caller.ReadUntil("\a", DoorMinutes(7));
  ExpectAtMinute(DoorMinutesSince(call.started), 10, "the second warning bell");
  caller.ReadUntil("\a\a\a", DoorMinutes(3));
  ExpectAtMinute(DoorMinutesSince(call.started), 11, "the three bells");
  EXPECT_TRUE(caller.ReadToEnd(DoorMinutes(3))) << "the door kept the line open";
  EXPECT_EQ(Printable(caller.received().substr(at_menu)), "\\x07\\x07\\x07\\x07\\x07");

  const ExitStatus status = call.door->Finish();
  EXPECT_TRUE(status.ExitedWith(3)) << status.Describe();
  const std::string saved = node.UserFileIn(dir);
  EXPECT_TRUE(saved == node.UserFileBytes()) << Differences(saved, node.UserFileBytes());
}

}  // namespace
