// Every call the door makes on USER.LST and on its journal during a call
// (the search at the start, the save at the end) made to fail, one at a
// time: each failure that ends the call says so in one line on standard
// error, with its run-time error as the exit status, leaves the record as
// it was or as saved, and the next call puts into the file every game the
// caller saw settled, once. Nothing waits beyond its bound.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "casino/driver.h"
#include "casino/user_record.h"
#include "door/modem.h"
#include "runtime/random.h"
#include "runtime/real48.h"
#include "support/caller.h"
#include "support/casino_fixture.h"
#include "support/fake_platform.h"
#include "support/user_records.h"

namespace casino {
namespace {

using testing_support::FakeFault;
using testing_support::FakeFileCall;
using testing_support::FakePlatform;
using testing_support::NodeSetup;

constexpr int kWinningDraws[] = {10, 5};

// How the call ends, and whether another program holds the lock for a
// second when the save begins, so the save goes through the journal.
struct Flavor {
  const char* name;
  const char* keys;  // the line hangs up once they are read
  int status;        // of the call without a fault
  bool busy;
};

const Flavor kQuit{"quit", " d100\rl q ", 0, false};
const Flavor kHangUp{"hang-up", " d100\rl", 1, false};
const Flavor kQuitBusy{"quit, lock busy", " d100\rl q ", 0, true};
const Flavor kHangUpBusy{"hang-up, lock busy", " d100\rl", 1, true};
constexpr const char* kUserFile = testing_support::kUserFilePath;
constexpr const char* kJournal = "C:\\NODE\\USER.LST.pending";
// Longer than any bounded wait of a call, on the fake clock.
constexpr std::int64_t kHeldMs = 20'000;

struct Kind {
  FakeFileCall call;
  const char* name;
  platform::DosError error;
};

const Kind kKinds[] = {
    {FakeFileCall::kOpen, "open", platform::kAccessDenied},   {FakeFileCall::kLock, "lock", platform::kLockViolation},
    {FakeFileCall::kSize, "fstat", platform::kDiskReadError}, {FakeFileCall::kSeek, "seek", platform::kDiskReadError},
    {FakeFileCall::kRead, "read", platform::kDiskReadError},  {FakeFileCall::kWrite, "write", platform::kDiskWriteError},
    {FakeFileCall::kSync, "fsync", platform::kDiskWriteError}, {FakeFileCall::kClose, "close", platform::kDiskWriteError},
};

struct Call {
  int status = -1;
  std::string diagnostics;
  bool settled = false;  // the caller saw the game's result
  std::int64_t took_ms = 0;
  std::string user_file;
};

Call RunOn(FakePlatform& fakes, std::string_view keys) {
  runtime::ScriptRandomDraws(kWinningDraws);
  fakes.line.ClearSent();
  fakes.line.ClearInput();
  fakes.line.RaiseCarrier();
  fakes.console = testing_support::FakeConsole();
  fakes.line.Type(keys);
  fakes.line.HangUpWhenKeysRunOut();
  const std::int64_t start = fakes.clock.now_ms();
  Call call;
  call.status = RunCasinoProgram();
  door::CloseLink();
  runtime::ScriptRandomDraws({});
  call.took_ms = fakes.clock.now_ms() - start;
  call.diagnostics = fakes.console.diagnostics();
  call.settled = fakes.line.sent().find("You now have") != std::string::npos;
  call.user_file = fakes.files.Contents(kUserFile).value_or("<missing>");
  return call;
}

std::string WithTheWin(const std::string& bytes) {
  return testing_support::WithRecord(bytes, 1, testing_support::Won100K(testing_support::RecordIn(bytes, 1)));
}

// Each line names what failed: the file as the host sees it, or the caller.
bool EveryLineNamesTheFile(const std::string& diagnostics) {
  if (diagnostics.empty() || !diagnostics.ends_with('\n')) return false;
  for (const std::string& line : testing_support::LfLines(diagnostics)) {
    if (line.find("/NODE/USER.LST") == std::string::npos) return false;
  }
  return true;
}

struct Tally {
  int injected = 0;
  int settled = 0;   // faults that came after the caller saw the game settled
  int ended = 0;     // calls that ended with a run-time error
  int silent = 0;    // ...without the line
  int held = 0;
  int lost = 0;      // a settled game missing after the next call, or counted twice
  int torn = 0;      // a record neither old nor new right after the fault
  std::vector<std::string> problems;
};

class UserFileFaultsTest : public ::testing::Test {
 protected:
  void TearDown() override { runtime::ScriptRandomDraws({}); }

  // Calls of each kind on path in a clean call of the flavor.
  int CleanCount(FakeFileCall call, const char* path, const Flavor& flavor) {
    FakePlatform fakes;
    fakes.Install();
    testing_support::WriteNodeFiles(fakes.files, NodeSetup{});
    if (flavor.busy) testing_support::HoldLockOnceTheCallStarts(fakes, 1000);
    const Call clean = RunOn(fakes, flavor.keys);
    EXPECT_EQ(clean.status, flavor.status) << clean.diagnostics;
    return fakes.files.CallCount(path, call);
  }

  // One call with faults, then clean calls until the journal is gone (at
  // most two): what each settled game must have left in the file.
  void Sweep(const std::vector<FakeFault>& faults, const Flavor& flavor, const std::string& fault_name, Tally& tally) {
    const std::string what = std::string(flavor.name) + ": " + fault_name;
    FakePlatform fakes;
    fakes.Install();
    const std::string original = testing_support::WriteNodeFiles(fakes.files, NodeSetup{});
    for (const FakeFault& fault : faults) fakes.files.Fail(fault);
    if (flavor.busy) testing_support::HoldLockOnceTheCallStarts(fakes, 1000);
    const Call first = RunOn(fakes, flavor.keys);
    ++tally.injected;
    const std::string won = WithTheWin(original);
    const auto problem = [&](const std::string& text) {
      if (tally.problems.size() < 8) tally.problems.push_back(what + ": " + text + " (exit " +
                                                              std::to_string(first.status) + ", \"" +
                                                              first.diagnostics + "\")");
    };
    if (first.took_ms > kHeldMs) {
      ++tally.held;
      problem("took " + std::to_string(first.took_ms) + " ms");
    }
    if (first.status != flavor.status) {
      ++tally.ended;
      // A user file that cannot be opened at the start halts with 0.
      const bool open_halt = first.status == 0 && faults.front().call == FakeFileCall::kOpen;
      if (first.status != faults.front().error && first.status != 100 && !open_halt) problem("exit status");
      if (!EveryLineNamesTheFile(first.diagnostics)) {
        ++tally.silent;
        problem("no line naming the file");
      }
    }
    if (first.user_file != original && first.user_file != won) {
      ++tally.torn;
      problem("record neither old nor new");
    }
    // The faults were one call's; the next calls are clean.
    fakes.files.ClearFaults();
    fakes.line.CallAfterSent(SIZE_MAX, {});
    Call settle;
    for (int i = 0; i < 2; ++i) {
      settle = RunOn(fakes, " q ");
      if (!fakes.files.Contents(kJournal)) break;
    }
    if (settle.status != 0) problem("the next call ended " + std::to_string(settle.status));
    const std::string& expected = first.settled ? won : original;
    if (first.settled) ++tally.settled;
    if (settle.user_file != expected) {
      ++tally.lost;
      std::size_t at = 0;
      while (at < settle.user_file.size() && at < expected.size() && settle.user_file[at] == expected[at]) ++at;
      problem((first.settled ? std::string("the settled game is not in the file once")
                             : std::string("the file changed without a game")) +
              " at byte " + std::to_string(at) + " of " + std::to_string(settle.user_file.size()));
    }
  }

  static void Expect(const Tally& tally, const char* sweep) {
    std::printf("%s: %d faults injected (%d after a settled game), %d ended the call (%d without a line), "
                "%d held, %d lost\n",
                sweep, tally.injected, tally.settled, tally.ended, tally.silent, tally.held, tally.lost);
    EXPECT_GT(tally.injected, 0);
    EXPECT_EQ(tally.silent, 0);
    EXPECT_EQ(tally.held, 0);
    EXPECT_EQ(tally.lost, 0);
    EXPECT_EQ(tally.torn, 0);
    for (const std::string& problem : tally.problems) ADD_FAILURE() << problem;
  }
};

TEST_F(UserFileFaultsTest, EveryCallOnTheUserFileFailingOnceLosesNothing) {
  Tally tally;
  for (const Flavor& flavor : {kQuit, kHangUp, kQuitBusy, kHangUpBusy}) {
    for (const Kind& kind : kKinds) {
      const int count = CleanCount(kind.call, kUserFile, flavor);
      for (int nth = 1; nth <= count; ++nth) {
        FakeFault fault;
        fault.call = kind.call;
        fault.nth = nth;
        fault.error = kind.error;
        fault.path = kUserFile;
        Sweep({fault}, flavor, std::string(kind.name) + " #" + std::to_string(nth), tally);
        if (kind.call != FakeFileCall::kWrite) continue;
        // Cut short by a disk that fills, past the new DownloadK and before
        // the TimeBank; then with the put-back failing too, halfway through
        // the DownloadK.
        fault.partial = 470;
        Sweep({fault}, flavor, "write #" + std::to_string(nth) + " cut at 470", tally);
        FakeFault put_back = fault;
        put_back.nth = nth + 1;
        put_back.partial = 460;
        Sweep({fault, put_back}, flavor, "write #" + std::to_string(nth) + " cut, put-back cut", tally);
      }
    }
  }
  Expect(tally, "USER.LST");
}

TEST_F(UserFileFaultsTest, EveryCallOnTheJournalFailingOnceLosesNothing) {
  Tally tally;
  for (const Flavor& flavor : {kQuitBusy, kHangUpBusy}) {
    for (const Kind& kind : kKinds) {
      const int count = CleanCount(kind.call, kJournal, flavor);
      for (int nth = 1; nth <= count; ++nth) {
        FakeFault fault;
        fault.call = kind.call;
        fault.nth = nth;
        fault.error = kind.error;
        fault.path = kJournal;
        Sweep({fault}, flavor, std::string("journal ") + kind.name + " #" + std::to_string(nth), tally);
      }
    }
  }
  Expect(tally, "USER.LST.pending");
}

}  // namespace
}  // namespace casino
