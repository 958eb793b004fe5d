// USER.LST's lock held by another program, at the start and at the save,
// on the fakes' clock: the bounded waits, what the caller and the sysop are
// told, and the journal that keeps a save the lock kept out until the next
// call applies it.
#include "casino/save_journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "casino/user_file.h"
#include "door/modem.h"
#include "runtime/random.h"
#include "runtime/real48.h"
#include "support/casino_fixture.h"
#include "support/user_records.h"

namespace casino {
namespace {

using testing_support::FakeFileCall;
using testing_support::FakeFileSystem;
using testing_support::NodeSetup;

// Number 1 is 10, Number 2 is 25: "l" wins High / Low.
constexpr int kWinningDraws[] = {10, 5};
constexpr const char* kWinHundredThenQuit = " d100\rl q ";
constexpr const char* kJournal = "C:\\NODE\\USER.LST.pending";
// The same as the door names it: a host path, used as written.
constexpr const char* kJournalPath = "/NODE/USER.LST.pending";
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
    using testing_support::RecordIn;
    using testing_support::Won100K;
    return testing_support::WithRecord(original_user_file_, 1, Won100K(RecordIn(original_user_file_, 1)));
  }
  void WinThenQuit() {
    runtime::ScriptRandomDraws(kWinningDraws);
    fakes.line.Type(kWinHundredThenQuit);
  }
  // A clean call after the one that could not save: it applies the journal,
  // which goes, and the file holds the game once.
  void ExpectTheNextCallSavesTheWin(const ProgramSettings& settings = {}, const char* journal = kJournal) {
    fakes.line.ClearInput();
    fakes.line.Type(" q ");
    ASSERT_EQ(RunCall(settings), 0) << fakes.console.diagnostics();
    EXPECT_EQ(UserFileNow(), WithTheWin());
    EXPECT_EQ(fakes.files.Contents(journal), std::nullopt);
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
  testing_support::HoldLockOnceTheCallStarts(fakes, FakeFileSystem::kForever);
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
  ExpectTheNextCallSavesTheWin();
}

TEST_F(LockWaitTest, JournalGoesWhereTheSysopSays) {
  testing_support::HoldLockOnceTheCallStarts(fakes, FakeFileSystem::kForever);
  WinThenQuit();
  ProgramSettings settings;
  settings.journal_file = "/SAVES/caskro.pending";
  fakes.files.AddDirectory("C:\\SAVES");
  EXPECT_EQ(RunCall(settings), 33);
  EXPECT_EQ(JournalNow(), std::nullopt);
  EXPECT_TRUE(fakes.files.Contents("C:\\SAVES\\caskro.pending").value_or("").starts_with("pending  "));
  EXPECT_NE(fakes.console.diagnostics().find("kept in /SAVES/caskro.pending"), std::string::npos);

  fakes.files.HoldLock(kUserFile, platform::LockKind::kExclusive, 0);
  ExpectTheNextCallSavesTheWin(settings, "C:\\SAVES\\caskro.pending");
}

// A hangup mid-game: the sysop's report is on the screen and the game in the
// journal before the save starts to wait, and the signal does not cut the
// wait short.
TEST_F(LockWaitTest, ReportIsShownAndTheGameJournaledBeforeTheSaveWaits) {
  testing_support::HoldLockOnceTheCallStarts(fakes, 5000);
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

// One fault at the save, then a clean call: the line says what failed, in
// what state the record was left and where the game went; the next call
// leaves the record as a clean save would have.
struct SaveFaultCase {
  const char* name;
  std::vector<testing_support::FakeFault> faults;  // counted on USER.LST
  int status;
  const char* line;  // after "USER.LST: /NODE/USER.LST: "
  bool saved_at_once;  // the first call's file already holds the game
  const char* journal_state;  // the entry's first word; "" for no journal
};

testing_support::FakeFault Fault(FakeFileCall call, int nth, platform::DosError error, std::size_t partial = 0,
                                 const char* reason = "") {
  testing_support::FakeFault fault;
  fault.call = call;
  fault.nth = nth;
  fault.error = error;
  fault.path = testing_support::kUserFilePath;
  fault.partial = partial;
  fault.reason = reason;
  return fault;
}

constexpr const char* kKept = "; the call's results are kept in /NODE/USER.LST.pending\n";

const SaveFaultCase kSaveFaults[] = {
    {"NothingWritten", {Fault(FakeFileCall::kWrite, 1, 101, 0, "No space left on device")}, 101,
     "write: No space left on device; the record is as it was", false, "pending "},
    {"CutShortAndPutBack", {Fault(FakeFileCall::kWrite, 1, 101, 470, "No space left on device")}, 101,
     "write: No space left on device; the record is as it was", false, "pending "},
    {"CutShortAndThePutBackToo",
     {Fault(FakeFileCall::kWrite, 1, 101, 470, "No space left on device"),
      Fault(FakeFileCall::kWrite, 2, 101, 460, "No space left on device")},
     101, "write: No space left on device; the record is torn, part new and part old", false, "pending "},
    {"FlushFailed", {Fault(FakeFileCall::kSync, 1, 101, 0, "Input/output error")}, 101,
     "fsync: Input/output error; the record may not be on disk", true, "applying"},
    {"NoLocksAvailable", {Fault(FakeFileCall::kLock, 2, 33), Fault(FakeFileCall::kLock, 3, 33)}, 33,
     "lock: No locks available", false, "pending "},
};

class SaveFaultTest : public LockWaitTest, public ::testing::WithParamInterface<SaveFaultCase> {};

TEST_P(SaveFaultTest, SaysWhatFailedAndTheNextCallSavesTheGameOnce) {
  const SaveFaultCase& c = GetParam();
  for (const testing_support::FakeFault& fault : c.faults) fakes.files.Fail(fault);
  WinThenQuit();
  EXPECT_EQ(RunCall(), c.status);
  EXPECT_EQ(fakes.console.diagnostics(), std::string("USER.LST: /NODE/USER.LST: ") + c.line + kKept);
  EXPECT_EQ(UserFileNow().substr(0, kUserRecordSize), original_user_file_.substr(0, kUserRecordSize));
  if (c.saved_at_once) {
    EXPECT_EQ(UserFileNow(), WithTheWin());
  }
  if (!c.saved_at_once && std::string_view(c.line).find("torn") == std::string_view::npos) {
    EXPECT_EQ(UserFileNow(), original_user_file_);
  }
  EXPECT_TRUE(JournalNow().value_or("").starts_with(c.journal_state)) << JournalNow().value_or("<none>");

  fakes.files.ClearFaults();
  ExpectTheNextCallSavesTheWin();
}

INSTANTIATE_TEST_SUITE_P(Faults, SaveFaultTest, ::testing::ValuesIn(kSaveFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// A record written as an entry will name (a flush that failed, or a write
// torn) goes into the journal while the lock is still held: another node
// that took the lock in between would change the record before the entry
// it must apply first were there, and the entry would be applied twice.
TEST_F(LockWaitTest, AWrittenRecordGoesIntoTheJournalBeforeItsLockGoes) {
  for (const char* name : {"FlushFailed", "CutShortAndThePutBackToo"}) {
    SCOPED_TRACE(name);
    const SaveFaultCase& c = *std::find_if(std::begin(kSaveFaults), std::end(kSaveFaults),
                                           [&](const SaveFaultCase& f) { return std::string_view(f.name) == name; });
    fakes.files.ClearFaults();
    fakes.files.AddFile(kUserFile, original_user_file_);
    for (const testing_support::FakeFault& fault : c.faults) fakes.files.Fail(fault);
    std::vector<int> locks_at_journal_opens;
    fakes.files.OnCall([&](const std::string& path, FakeFileCall call) {
      if (call == FakeFileCall::kOpen && path.ends_with(".pending")) {
        locks_at_journal_opens.push_back(fakes.files.LocksHeld(kUserFile));
      }
    });
    WinThenQuit();
    EXPECT_EQ(RunCall(), 101);
    fakes.files.OnCall(nullptr);
    EXPECT_TRUE(JournalNow().has_value());
    ASSERT_FALSE(locks_at_journal_opens.empty());
    EXPECT_EQ(locks_at_journal_opens.back(), 1) << "the entry was appended after the lock went";
    fakes.files.RemoveFile(kJournal);
  }
}

TEST_F(LockWaitTest, CloseFailingAfterAGoodFlushLeavesTheRecordSaved) {
  fakes.files.Fail(Fault(FakeFileCall::kClose, 2, 101, 0, "Input/output error"));
  WinThenQuit();
  EXPECT_EQ(RunCall(), 101);
  EXPECT_EQ(fakes.console.diagnostics(), "USER.LST: /NODE/USER.LST: close: Input/output error; the record is saved\n");
  EXPECT_EQ(UserFileNow(), WithTheWin());
  EXPECT_EQ(JournalNow(), std::nullopt);
}

TEST_F(LockWaitTest, CallerGoneKeepsTheGameUntilTheCallerIsBack) {
  const std::string without_ann = original_user_file_.substr(0, kUserRecordSize) +
                                  original_user_file_.substr(2 * kUserRecordSize);
  fakes.line.CallAfterSent(1, [&] { fakes.files.AddFile(kUserFile, without_ann); });
  WinThenQuit();
  EXPECT_EQ(RunCall(), 100);
  EXPECT_EQ(fakes.console.diagnostics(), std::string("ANN SMITH: no longer in /NODE/USER.LST") + kKept);
  EXPECT_EQ(UserFileNow(), without_ann);

  // Another caller's save leaves the entry, and says so.
  fakes.files.AddFile("C:\\NODE\\DORINFO1.DEF",
                      "Kro BBS\r\nSam\r\nSysop\r\nCOM1\r\n38400\r\nx\r\nBOB\r\nJONES\r\nSpringfield\r\n1\r\n50\r\n45\r\n");
  fakes.line.ClearInput();
  fakes.line.Type(" q ");
  fakes.console = testing_support::FakeConsole();
  ASSERT_EQ(RunCall(), 0);
  EXPECT_EQ(fakes.console.diagnostics(),
            "ANN SMITH: no longer in /NODE/USER.LST; that call's results stay in /NODE/USER.LST.pending\n");
  EXPECT_TRUE(JournalNow().has_value());

  // Back in the file, she gets the game with the next save.
  fakes.files.AddFile(kUserFile, original_user_file_);
  fakes.console = testing_support::FakeConsole();
  ExpectTheNextCallSavesTheWin();
}

// ---------------------------------------------------------------------------
// Exactly once: a node killed anywhere in an apply, or in a save that went
// through the journal.

// Runs one apply as userlst apply and a door's save do: the user file
// opened and held under the exclusive lock.
void ApplyOnce(FakeFileSystem& files) {
  runtime::ResetIoError();
  runtime::RecordFile users;
  users.AssignWhole(testing_support::kUserFilePath);
  users.Reset(kUserRecordSize, runtime::IoCheck::kUnchecked);
  users.Lock(runtime::LockKind::kExclusive, {}, runtime::IoCheck::kUnchecked);
  ASSERT_FALSE(runtime::IoErrorPending()) << files.LastFailure();
  runtime::LineJournal journal(kJournalPath);
  ApplyJournal(users, journal);
  users.Close(runtime::IoCheck::kUnchecked);
  runtime::ResetIoError();
}

RecordChange Change(const UserRecordImage& record, std::int32_t slot, const char* started, std::int32_t k_by,
                    std::int16_t downloads_by, std::int16_t minutes_by) {
  RecordChange change{std::string(record.Name()), slot, started, 2, record, record};
  change.to.SetDownloadK(runtime::Add(record.DownloadK(), runtime::Real48::FromInt32(k_by)));
  change.to.SetDownloads(static_cast<std::int16_t>(record.Downloads() + downloads_by));
  change.to.SetTimeBank(static_cast<std::int16_t>(record.TimeBank() + minutes_by));
  return change;
}

class JournalCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_.Install();
    users_ = testing_support::UserFileBytes(NodeSetup{}.callers);
    std::vector<UserRecordImage> records(3);
    for (std::size_t i = 0; i < 3; ++i) {
      std::copy_n(users_.begin() + static_cast<std::ptrdiff_t>(i * kUserRecordSize), kUserRecordSize,
                  records[i].bytes.begin());
    }
    // Two calls of ANN SMITH, one of CAROL WHITE, one of BOB JONES already
    // applied, and a caller the file does not hold.
    const RecordChange ann1 = Change(records[1], 1, "2026-12-22T10:00:00+00:00", -100, -1, 5);
    const RecordChange ann2 = Change(records[1], 1, "2026-12-22T10:20:00+00:00", 40, 0, -7);
    const RecordChange carol = Change(records[2], 2, "2026-12-22T10:05:00+00:00", 300, 1, 12);
    RecordChange gone = Change(records[0], 0, "2026-12-22T10:06:00+00:00", 1, 1, 1);
    gone.caller = "ZED NOBODY";
    journal_ = JournalLine(ann1, nullptr) + "\n" + JournalLine(carol, nullptr) + "\n" + JournalLine(ann2, nullptr) +
               "\n" + JournalLine(gone, nullptr) + "\n";
  }

  void WriteFiles(FakeFileSystem& files) {
    files.AddFile(testing_support::kUserFilePath, users_);
    files.AddFile(kJournal, journal_);
  }

  testing_support::FakePlatform platform_;
  std::string users_;
  std::string journal_;
};

TEST_F(JournalCrashTest, KilledAnywhereInAnApplyTheNextApplyLeavesEachEntryAppliedOnce) {
  WriteFiles(platform_.files);
  ApplyOnce(platform_.files);
  const std::string once = platform_.files.Contents(testing_support::kUserFilePath).value_or("");
  const std::string left = platform_.files.Contents(kJournal).value_or("<removed>");
  ASSERT_NE(once, users_);
  const int calls = platform_.files.AllCalls();
  ASSERT_GT(calls, 20);
  // The caller the file does not hold stays; the others are applied.
  ASSERT_EQ(std::count(left.begin(), left.end(), '\n'), 4);
  EXPECT_EQ(left.find("pending "), left.rfind("pending ")) << left;

  std::printf("an apply of 4 entries killed at each of its %d calls\n", calls);
  for (int crash = 1; crash <= calls; ++crash) {
    testing_support::FakePlatform node;
    node.Install();
    WriteFiles(node.files);
    node.files.CrashAtCall(crash);
    try {
      ApplyOnce(node.files);
    } catch (const testing_support::FakeCrash&) {
    }
    ASSERT_TRUE(node.files.crashed()) << "crash " << crash;
    node.files.Revive();
    ApplyOnce(node.files);
    EXPECT_EQ(node.files.Contents(testing_support::kUserFilePath), once) << "killed at call " << crash;
    EXPECT_EQ(node.files.Contents(kJournal).value_or("<removed>"), left) << "killed at call " << crash;
  }
  platform_.Install();
}

TEST_F(JournalCrashTest, EntriesWithTheirCallerBackAreAppliedAndTheJournalRemoved) {
  WriteFiles(platform_.files);
  ApplyOnce(platform_.files);
  platform_.files.AddFile(testing_support::kUserFilePath,
                          platform_.files.Contents(testing_support::kUserFilePath).value_or("") +
                              testing_support::UserFileBytes({{"ZED NOBODY", 0, 0, 0, 0, 0}}));
  ApplyOnce(platform_.files);
  EXPECT_EQ(platform_.files.Contents(kJournal), std::nullopt);
  const std::string users = platform_.files.Contents(testing_support::kUserFilePath).value_or("");
  const UserRecordImage zed = testing_support::RecordIn(users, 3);
  EXPECT_EQ(zed.DownloadK().ToDouble(), 1);
  EXPECT_EQ(zed.TimeBank(), 1);
}

// A save that found the lock taken put the game in the journal; a kill at
// any call after that loses it not, and the next call applies it once.
TEST_F(LockWaitTest, KilledAnywhereInASaveAfterItsJournalEntryTheNextCallSavesTheGameOnce) {
  const auto busy_call = [](testing_support::FakePlatform& node, int crash, int* journaled_at) {
    node.Install();
    testing_support::WriteNodeFiles(node.files, NodeSetup{});
    node.line.CallAfterSent(1, [&node] {
      node.files.HoldLock(testing_support::kUserFilePath, platform::LockKind::kExclusive,
                          node.clock.now_ms() + 1000);
    });
    node.files.OnLockWait([&node, journaled_at](std::int64_t) {
      if (journaled_at != nullptr && *journaled_at < 0 && node.files.Contents(kJournal)) {
        *journaled_at = node.files.AllCalls();
      }
    });
    node.files.CrashAtCall(crash);
    runtime::ScriptRandomDraws(kWinningDraws);
    node.line.Type(kWinHundredThenQuit);
    const int status = RunCasinoProgram();
    door::CloseLink();
    return status;
  };
  int journaled_at = -1;
  int calls = 0;
  {
    testing_support::FakePlatform clean;
    ASSERT_EQ(busy_call(clean, 0, &journaled_at), 0);
    calls = clean.files.AllCalls();
  }
  ASSERT_GT(journaled_at, 0);
  std::printf("a save through the journal killed at each of its %d calls after the entry\n", calls - journaled_at);
  for (int crash = journaled_at + 1; crash <= calls; ++crash) {
    testing_support::FakePlatform node;
    busy_call(node, crash, nullptr);
    ASSERT_TRUE(node.files.crashed()) << "crash " << crash;
    node.files.Revive();
    node.line.ClearInput();
    node.line.Type(" q ");
    node.clock.Advance(2000);
    EXPECT_EQ(RunCasinoProgram(), 0) << "killed at call " << crash << ": " << node.console.diagnostics();
    door::CloseLink();
    EXPECT_EQ(node.files.Contents(testing_support::kUserFilePath), WithTheWin()) << "killed at call " << crash;
    EXPECT_EQ(node.files.Contents(kJournal), std::nullopt) << "killed at call " << crash;
  }
  fakes.Install();
}

}  // namespace
}  // namespace casino
