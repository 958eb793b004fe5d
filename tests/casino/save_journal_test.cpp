// USER.LST's lock held by another program, at the start and at the save,
// on the fakes' clock: the bounded waits, what the caller and the sysop are
// told, and the journal that keeps a save the lock kept out until the next
// call applies it.
#include "casino/save_journal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "casino/user_file.h"
#include "runtime/random.h"
#include "runtime/real48.h"
#include "support/casino_fixture.h"

namespace casino {
namespace {

using testing_support::FakeFileCall;
using testing_support::FakeFileSystem;
using testing_support::NodeSetup;

// Number 1 is 10, Number 2 is 25: "l" wins High / Low.
constexpr int kWinningDraws[] = {10, 5};
constexpr const char* kWinHundredThenQuit = " d100\rl q ";
constexpr const char* kJournal = "C:\\NODE\\USER.LST.pending";
constexpr const char* kBusyLine = "The casino is busy. Please try again in a few minutes.";

class LockWaitTest : public testing_support::CasinoFixture {
 protected:
  void SetUp() override {
    CasinoFixture::SetUp();
    WriteNode();
  }
  std::string UserFileNow() const { return fakes.files.Contents(kUserFile).value_or("<missing>"); }
  std::optional<std::string> JournalNow() const { return fakes.files.Contents(kJournal); }
  // The node's file once ANN SMITH's won 100 K are in it.
  std::string WithTheWin() const {
    std::string bytes = original_user_file_;
    UserRecordImage ann;
    std::copy_n(bytes.begin() + kUserRecordSize, kUserRecordSize, ann.bytes.begin());
    ann.SetDownloadK(runtime::Subtract(ann.DownloadK(), runtime::Real48::FromInt32(100)));
    std::copy(ann.bytes.begin(), ann.bytes.end(), bytes.begin() + kUserRecordSize);
    return bytes;
  }
  void WinThenQuit() {
    runtime::ScriptRandomDraws(kWinningDraws);
    fakes.line.Type(kWinHundredThenQuit);
  }
  // Another program takes the lock once the first byte reaches the caller,
  // after the search: only the save meets it.
  void HoldLockFromTheCallsStart(std::int64_t for_ms) {
    fakes.line.CallAfterSent(1, [this, for_ms] {
      fakes.files.HoldLock(kUserFile, platform::LockKind::kExclusive,
                           for_ms == FakeFileSystem::kForever ? for_ms : fakes.clock.now_ms() + for_ms);
    });
  }
};

TEST_F(LockWaitTest, LockHeldForGoodAtTheStartTellsTheCallerAndEndsAfterTenSeconds) {
  fakes.files.HoldLock(kUserFile, platform::LockKind::kExclusive);
  const std::int64_t start = fakes.clock.now_ms();
  EXPECT_EQ(RunCall(), 33);
  EXPECT_EQ(fakes.clock.now_ms() - start, 10'000);
  EXPECT_NE(sent().find(kBusyLine), std::string::npos) << sent();
  EXPECT_EQ(fakes.console.diagnostics(),
            "USER.LST: /NODE/USER.LST: lock: still locked by another program after 10 seconds\n");
  EXPECT_NE(report().find("Exitcode = 33"), std::string::npos) << report();
  EXPECT_EQ(UserFileNow(), original_user_file_);
  EXPECT_EQ(JournalNow(), std::nullopt);
}

TEST_F(LockWaitTest, LockHeldForASecondAtTheStartIsWaitedFor) {
  fakes.files.HoldLock(kUserFile, platform::LockKind::kExclusive, fakes.clock.now_ms() + 1000);
  WinThenQuit();
  ASSERT_EQ(RunCall(), 0) << fakes.console.diagnostics();
  EXPECT_EQ(sent().find(kBusyLine), std::string::npos);
  EXPECT_EQ(UserFileNow(), WithTheWin());
}

// A shared lock of another reader does not keep the search out; it keeps a
// joining caller out of the exclusive lock the join needs.
TEST_F(LockWaitTest, JoinWaitsForAReaderAndTellsTheCallerWhenItKeepsTheLock) {
  NodeSetup setup;
  setup.callers = {{"BOB JONES", 10, 20, 1, 2, 3}};
  WriteNode(setup);
  fakes.files.HoldLock(kUserFile, platform::LockKind::kShared);
  fakes.line.Type(" q ");
  ProgramSettings settings;
  settings.join = JoinBalance{500, 20};
  EXPECT_EQ(RunCall(settings), 33);
  EXPECT_NE(sent().find(kBusyLine), std::string::npos);
  EXPECT_EQ(UserFileNow(), original_user_file_);
}

struct CallEndCase {
  const char* name;
  bool signal;  // a hangup signal; else the carrier drops
};

class CallEndsDuringTheStartWaitTest : public LockWaitTest, public ::testing::WithParamInterface<CallEndCase> {};

TEST_P(CallEndsDuringTheStartWaitTest, EndsTheDoorAtOnceWithNothingWritten) {
  fakes.files.HoldLock(kUserFile, platform::LockKind::kExclusive);
  std::int64_t ended_at = -1;
  fakes.files.OnLockWait([&](std::int64_t waited) {
    if (waited < 3000 || ended_at >= 0) return;
    ended_at = waited;
    if (GetParam().signal) {
      fakes.console.RaiseHangup();
    } else {
      fakes.line.DropCarrier();
    }
  });
  const std::int64_t start = fakes.clock.now_ms();
  EXPECT_EQ(RunCall(), 1);
  // The next look between two tries ends it: at most one pause later.
  EXPECT_LE(fakes.clock.now_ms() - start, ended_at + 100);
  EXPECT_NE(report().find("Carrier LOST!"), std::string::npos) << report();
  EXPECT_EQ(sent().find(kBusyLine), std::string::npos);
  EXPECT_EQ(fakes.console.diagnostics(), "");
  EXPECT_EQ(UserFileNow(), original_user_file_);
  EXPECT_EQ(JournalNow(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Ends, CallEndsDuringTheStartWaitTest,
                         ::testing::Values(CallEndCase{"HangupSignal", true}, CallEndCase{"CarrierDropped", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LockWaitTest, LockHeldForGoodAtTheSaveKeepsTheGameInTheJournalForTheNextCall) {
  HoldLockFromTheCallsStart(FakeFileSystem::kForever);
  std::int64_t save_started = -1;
  fakes.files.OnLockWait([&](std::int64_t waited) {
    if (save_started < 0) save_started = fakes.clock.now_ms() - waited;
  });
  WinThenQuit();
  EXPECT_EQ(RunCall(), 33);
  EXPECT_EQ(fakes.clock.now_ms() - save_started, 15'000);
  EXPECT_EQ(fakes.console.diagnostics(),
            "USER.LST: /NODE/USER.LST: lock: still locked by another program after 15 seconds; the call's "
            "results are kept in /NODE/USER.LST.pending\n");
  EXPECT_NE(report().find("Exitcode = 33"), std::string::npos) << report();
  EXPECT_EQ(UserFileNow(), original_user_file_);
  ASSERT_TRUE(JournalNow().has_value());

  // The next call, the lock free again, applies it before its own game.
  fakes.files.HoldLock(kUserFile, platform::LockKind::kExclusive, 0);
  fakes.console.ClearScreen();
  fakes.line.ClearSent();
  fakes.line.Type(" q ");
  ASSERT_EQ(RunCall(), 0) << fakes.console.diagnostics();
  EXPECT_EQ(UserFileNow(), WithTheWin());
  EXPECT_EQ(JournalNow(), std::nullopt);
}

// A hangup mid-game: the sysop's report is on the screen and the game in the
// journal before the save starts to wait, and the signal does not cut the
// wait short.
TEST_F(LockWaitTest, ReportIsShownAndTheGameJournaledBeforeTheSaveWaits) {
  HoldLockFromTheCallsStart(5000);
  runtime::ScriptRandomDraws(kWinningDraws);
  fakes.line.Type(" d100\rl");
  fakes.line.HangUpWhenKeysRunOut();
  bool checked = false;
  fakes.files.OnLockWait([&](std::int64_t) {
    if (checked) return;
    checked = true;
    EXPECT_NE(fakes.console.stdout_only().find("Program terminated\r\nHalt code = 1\r\nCarrier LOST!\r\n"),
              std::string::npos);
    EXPECT_FALSE(fakes.console.has_unflushed());
    EXPECT_TRUE(JournalNow().value_or("").starts_with("pending  "));
    fakes.console.RaiseHangup();
  });
  EXPECT_EQ(RunCall(), 1);
  EXPECT_TRUE(checked);
  EXPECT_EQ(UserFileNow(), WithTheWin());
  EXPECT_EQ(JournalNow(), std::nullopt);
  EXPECT_EQ(fakes.console.diagnostics(), "");
}

}  // namespace
}  // namespace casino
