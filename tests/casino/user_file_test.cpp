/*
 * Runs calls of the casino from start to exit against a fake USER.LST and compares the file's
 * bytes afterwards, so that a wrong record or a stray byte shows. A test writes the node's files,
 * scripts the draws and types the caller's keys ahead before it starts RunCall;
 * original_user_file_ is what the file held before the call. The groups cover the search for the
 * name, the record added by a join, and the save into a file changed meanwhile. The save's
 * arithmetic is also checked by itself, through WithNetChange.
 */
#include "casino/user_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/random.h"
#include "support/casino_fixture.h"
#include "support/user_records.h"

namespace casino {
namespace {

using testing_support::CasinoFixture;
using testing_support::Caller;
using testing_support::FakeFileCall;
using testing_support::NodeSetup;
using testing_support::RecordIn;
using testing_support::WithRecord;

// Number 1 is 10, Number 2 is 25: "l" wins High / Low.
constexpr int kWinningDraws[] = {10, 5};
// A won bet of 100 K-bytes, then quit.
constexpr const char* kWinHundredThenQuit = " d100\rl q ";

class UserFileTest : public CasinoFixture {
 protected:
  // "<missing>" keeps an absent file apart from an empty one, which would otherwise compare alike.
  std::string UserFileNow() const { return fakes.files.Contents(kUserFile).value_or("<missing>"); }
  // The count of downloads is passed in because it depends on the caller's average. ANN SMITH's
  // 1200 K over 4 downloads averages 300; the 1100 left over 300 is 3.67, so the recount gives 4
  // again.
  static UserRecordImage Won100(UserRecordImage record, std::int16_t downloads) {
    record = testing_support::Won100K(record);
    record.SetDownloads(downloads);
    return record;
  }
};

struct SearchCase {
  const char* name;
  std::vector<std::string> names;  // the file's records, in order
  int slot;                         // the one that gets the game; -1: none
};

// Slots count from 0. An exact match beats a case-blind one wherever it stands, and among equals
// the first in the file wins. The last case holds near misses: a letter more, no blank, a blank in
// front.
const SearchCase kSearchCases[] = {
    {"ExactOnly", {"BOB JONES", "ANN SMITH"}, 1},
    {"ExactWinsOverAnEarlierCaseBlindOne", {"ann smith", "Ann Smith", "ANN SMITH"}, 2},
    {"FirstCaseBlindWhenNoneIsExact", {"BOB JONES", "Ann Smith", "ann smith"}, 1},
    {"FirstExactOfTwo", {"ANN SMITH", "ann smith", "ANN SMITH"}, 0},
    {"OnlyCaseIsBlind", {"ANNE SMITH", "ANN SMITHS", "ANNSMITH", " ANN SMITH"}, -1},
};

class NameSearchTest : public UserFileTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(NameSearchTest, FindsTheCallersRecord) {
  const SearchCase& c = GetParam();
  NodeSetup setup;
  setup.callers.clear();
  for (const std::string& name : c.names) setup.callers.push_back({name, 0, 1200, 1, 4, 10});
  WriteNode(setup);
  runtime::ScriptRandomDraws(kWinningDraws);
  fakes.line.Type(kWinHundredThenQuit);
  const int status = RunCall();
  if (c.slot < 0) {
    EXPECT_EQ(status, 100);
    EXPECT_EQ(UserFileNow(), original_user_file_);
    return;
  }
  ASSERT_EQ(status, 0) << report();
  const std::size_t slot = static_cast<std::size_t>(c.slot);
  EXPECT_EQ(UserFileNow(), WithRecord(original_user_file_, slot, Won100(RecordIn(original_user_file_, slot), 4)));
}

// gtest takes letters, digits and underscores in these names, so a new case needs a name without
// blanks, not used yet.
INSTANTIATE_TEST_SUITE_P(UserFile, NameSearchTest, ::testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserFileTest, CaseBlindMatchKeepsTheNameAsTheFileHasIt) {
  NodeSetup setup;
  setup.callers = {{"Ann Smith", 0, 1200, 1, 4, 10}};
  WriteNode(setup);
  fakes.line.Type(" q ");
  ASSERT_EQ(RunCall(), 0);
  EXPECT_EQ(UserFileNow(), original_user_file_);
}

// A board that keeps "Ann Smith" and "ann smith" as two accounts: with
// --exact-names each plays on her own record, at the start and at the save.
class ExactNamesTest : public UserFileTest {
 protected:
  ProgramSettings Exact(bool join = false) {
    ProgramSettings settings;
    settings.exact_names = true;
    if (join) settings.join = JoinBalance{500, 20};
    return settings;
  }
  // Stages the node afresh but leaves RunCall to the test, so a change to the file can still be
  // hooked in between.
  void CallerIs(const std::string& first, const std::string& last, std::vector<Caller> callers) {
    NodeSetup setup;
    setup.first_name = first;
    setup.last_name = last;
    setup.callers = std::move(callers);
    WriteNode(setup);
    runtime::ScriptRandomDraws(kWinningDraws);
    fakes.line.Type(kWinHundredThenQuit);
  }
};

TEST_F(ExactNamesTest, AnotherCaseIsAnotherCaller) {
  // Case-blind, "ann smith" plays on Ann Smith's record.
  CallerIs("ann", "smith", {{"BOB JONES", 10, 20, 1, 2, 3}, {"Ann Smith", 0, 1200, 1, 4, 10}});
  ASSERT_EQ(RunCall(), 0) << report();
  EXPECT_EQ(UserFileNow(), WithRecord(original_user_file_, 1, Won100(RecordIn(original_user_file_, 1), 4)));

  // The first run changed the record and used up the keys, so the node is written again before the
  // switch is tried.
  CallerIs("ann", "smith", {{"BOB JONES", 10, 20, 1, 2, 3}, {"Ann Smith", 0, 1200, 1, 4, 10}});
  EXPECT_EQ(RunCall(Exact()), 100);
  EXPECT_EQ(UserFileNow(), original_user_file_);
  EXPECT_NE(fakes.console.diagnostics().find("ann smith: not in"), std::string::npos) << fakes.console.diagnostics();
}

// The record that matches but for its case must neither stop the join nor be touched by it. Her
// game is won in K-bytes, so the bank still holds the 20 minutes of the join.
TEST_F(ExactNamesTest, JoinGivesTheOtherCaseARecordOfItsOwn) {
  CallerIs("ann", "smith", {{"Ann Smith", 0, 1200, 1, 4, 10}});
  ASSERT_EQ(RunCall(Exact(true)), 0) << report();
  const std::string after = UserFileNow();
  ASSERT_EQ(after.size(), 2 * kUserRecordSize);
  EXPECT_EQ(after.substr(0, kUserRecordSize), original_user_file_);
  EXPECT_EQ(RecordIn(after, 1).Name(), "ann smith");
  EXPECT_EQ(RecordIn(after, 1).TimeBank(), 20);
}

TEST_F(ExactNamesTest, TheSaveLooksForTheSameSpellingOnly) {
  // "ann smith" is deleted during her call; Ann Smith's record is left alone.
  CallerIs("ann", "smith", {{"Ann Smith", 0, 1200, 1, 4, 10}, {"ann smith", 0, 900, 1, 2, 10}});
  const std::string without = testing_support::UserFileBytes({{"Ann Smith", 0, 1200, 1, 4, 10}});
  // The swap comes when the search has already found her record, so it is the save that meets a
  // file without her spelling. A case-blind fallback there would put her game on Ann Smith's
  // record.
  fakes.line.CallAfterSent(1, [&] { fakes.files.ReplaceFile(kUserFile, without); });
  EXPECT_EQ(RunCall(Exact()), 100);
  EXPECT_EQ(UserFileNow(), without);
}

// A caller the file does not hold, let in with --join.
class JoinTest : public UserFileTest {
 protected:
  ProgramSettings Joining(std::int32_t k, std::int16_t minutes) {
    ProgramSettings settings;
    settings.join = JoinBalance{k, minutes};
    return settings;
  }
  // The record a joined ANN SMITH gets: her name, the balances, every other byte 0.
  static std::string NewAnnSmith(std::int32_t download_k, std::int16_t downloads, std::int16_t time_bank) {
    std::string bytes(kUserRecordSize, '\0');
    const std::string name = "ANN SMITH";
    // The name is stored as a length byte followed by its letters, here 9 and then ANN SMITH.
    bytes[0] = static_cast<char>(name.size());
    bytes.replace(1, name.size(), name);
    const runtime::Real48 k = runtime::Real48::FromInt32(download_k);
    for (std::size_t i = 0; i < runtime::Real48::kSize; ++i) {
      bytes[UserRecordImage::kDownloadKOffset + i] = static_cast<char>(k.bytes()[i]);
    }
    // Low byte first, whatever the host's byte order: 20 is stored as 14 00 in hexadecimal.
    const auto put16 = [&](std::size_t offset, std::int16_t value) {
      bytes[offset] = static_cast<char>(value & 0xFF);
      bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
    };
    put16(UserRecordImage::kDownloadsOffset, downloads);
    put16(UserRecordImage::kTimeBankOffset, time_bank);
    return bytes;
  }
  NodeSetup WithoutAnn() {
    NodeSetup setup;
    setup.callers = {{"BOB JONES", 10, 20, 1, 2, 3}, {"CAROL WHITE", 0, 0, 0, 0, 0}};
    return setup;
  }
};

TEST_F(JoinTest, NewCallerIsAddedAtTheEndWithEveryOtherByteZero) {
  WriteNode(WithoutAnn());
  fakes.line.Type(" q ");
  ASSERT_EQ(RunCall(Joining(500, 20)), 0) << report();
  EXPECT_EQ(UserFileNow(), original_user_file_ + NewAnnSmith(500, 0, 20));
  EXPECT_EQ(fakes.files.UnlockedWrites(kUserFile), 0);
}

// The join stores 500 K-bytes and no downloads; the won 100 leaves 400, which recounts to 400 /
// 100 = 4. The save must find the record that the same call has just added.
TEST_F(JoinTest, JoinedCallersGamesAreSavedToTheNewRecord) {
  WriteNode(WithoutAnn());
  runtime::ScriptRandomDraws(kWinningDraws);
  fakes.line.Type(kWinHundredThenQuit);
  ASSERT_EQ(RunCall(Joining(500, 20)), 0) << report();
  // No uploads: the door counts 100 K-bytes a download.
  EXPECT_EQ(UserFileNow(), original_user_file_ + NewAnnSmith(400, 4, 20));
}

TEST_F(JoinTest, KnownCallerIsNotAddedAgain) {
  WriteNode();
  fakes.line.Type(" q ");
  ASSERT_EQ(RunCall(Joining(500, 20)), 0);
  EXPECT_EQ(UserFileNow(), original_user_file_);
}

// With a join allowed, a missing file counts as an empty one, so the new record is the whole file.
TEST_F(JoinTest, MissingUserFileIsCreated) {
  WriteNode(WithoutAnn());
  fakes.files.RemoveFile(kUserFile);
  fakes.line.Type(" q ");
  ASSERT_EQ(RunCall(Joining(7, 3)), 0) << report();
  EXPECT_EQ(UserFileNow(), NewAnnSmith(7, 0, 3));
}

// 100 bytes are less than a record, so one added behind them would begin off the record boundary.
// The call gives up with 100 and leaves even the stray bytes.
TEST_F(JoinTest, FileWithAPartialRecordIsNotAddedTo) {
  WriteNode(WithoutAnn());
  const std::string cut = original_user_file_ + std::string(100, 'x');
  fakes.files.AddFile(kUserFile, cut);
  fakes.line.Type(" q ");
  EXPECT_EQ(RunCall(Joining(7, 3)), 100);
  EXPECT_EQ(UserFileNow(), cut);
}

// A disk that fills part way through the new record, or a flush that
// fails: the file goes back to its old length before the lock is let go.
TEST_F(JoinTest, FailedJoinLeavesTheFileAsItWas) {
  struct Case {
    const char* name;
    FakeFileCall call;
    // How many bytes of the write reach the file before it fails.
    std::size_t partial;
    const char* line;
  };
  // CutShort leaves 200 bytes to take off again, NothingWritten none, and FlushFailed a whole
  // record, written but not known to be on disk.
  const Case cases[] = {
      {"CutShort", FakeFileCall::kWrite, 200, "write: No space left on device"},
      {"NothingWritten", FakeFileCall::kWrite, 0, "write: No space left on device"},
      {"FlushFailed", FakeFileCall::kSync, 0, "fsync: No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteNode(WithoutAnn());
    fakes.console = testing_support::FakeConsole();
    testing_support::FakeFault fault;
    fault.call = c.call;
    // The count of calls runs on from case to case, so a fixed number would miss: after 2 such
    // calls so far, the one to fail is number 3.
    fault.nth = fakes.files.CallCount(kUserFile, c.call) + 1;
    fault.path = kUserFile;
    fault.partial = c.partial;
    fault.reason = "No space left on device";
    fakes.files.ClearFaults();
    fakes.files.Fail(fault);
    fakes.line.ClearInput();
    fakes.line.Type(" q ");
    EXPECT_EQ(RunCall(Joining(500, 20)), 101);
    // Compared inside EXPECT_TRUE so that a failure prints the length, which betrays a leftover
    // tail, instead of binary records.
    EXPECT_TRUE(UserFileNow() == original_user_file_) << UserFileNow().size() << " bytes";
    EXPECT_EQ(fakes.console.diagnostics(),
              std::string("USER.LST: /NODE/USER.LST: ") + c.line + "; no caller added, the file is as it was\n");
    EXPECT_EQ(fakes.files.LocksHeld(kUserFile), 0);
  }
  // The next join, the disk mended, adds the caller whole.
  fakes.files.ClearFaults();
  fakes.line.ClearInput();
  fakes.line.Type(" q ");
  ASSERT_EQ(RunCall(Joining(500, 20)), 0);
  EXPECT_TRUE(UserFileNow() == original_user_file_ + NewAnnSmith(500, 0, 20));
}

TEST_F(JoinTest, WithoutJoinAnUnknownCallerIsError100AndNamedOnStandardError) {
  WriteNode(WithoutAnn());
  fakes.line.Type(" q ");
  EXPECT_EQ(RunCall(), 100);
  EXPECT_EQ(UserFileNow(), original_user_file_);
  EXPECT_NE(fakes.console.diagnostics().find("ANN SMITH: not in"), std::string::npos) << fakes.console.diagnostics();
}

// The user file changed by someone else while the call goes on: right after
// the first byte reaches the caller, before the game.
class ChangedUnderTheCallTest : public UserFileTest {
 protected:
  void SetUp() override {
    UserFileTest::SetUp();
    WriteNode();
  }
  // The change runs inside RunCall, between the search and the save, so what the lambda refers to
  // must live until RunCall returns.
  void ChangeOnceTheCallStarts(std::function<void()> change) {
    fakes.line.CallAfterSent(1, std::move(change));
    runtime::ScriptRandomDraws(kWinningDraws);
    fakes.line.Type(kWinHundredThenQuit);
  }
  std::string Records(const std::vector<Caller>& callers) { return testing_support::UserFileBytes(callers); }
};

// The slot found at the start, 1, is out of date by the time of the save, which must look the name
// up again.
TEST_F(ChangedUnderTheCallTest, PackedFileGetsTheGameInTheCallersNewSlot) {
  // BOB JONES deleted and the file packed: ANN SMITH moves to slot 0.
  const std::string packed = original_user_file_.substr(kUserRecordSize);
  ChangeOnceTheCallStarts([&] { fakes.files.AddFile(kUserFile, packed); });
  ASSERT_EQ(RunCall(), 0) << report();
  EXPECT_EQ(UserFileNow(), WithRecord(packed, 0, Won100(RecordIn(packed, 0), 4)));
}

// She moves from slot 1 to slot 2. A save through a handle kept from the start would go into the
// old file, not the one now under the name.
TEST_F(ChangedUnderTheCallTest, FileReplacedByRenameGetsTheGame) {
  // A tool saved the file anew, with a new caller first.
  const std::string renamed = Records({{"DAVE GREEN", 1, 2, 3, 4, 5}}) + original_user_file_;
  ChangeOnceTheCallStarts([&] { fakes.files.ReplaceFile(kUserFile, renamed); });
  ASSERT_EQ(RunCall(), 0) << report();
  EXPECT_EQ(UserFileNow(), WithRecord(renamed, 2, Won100(RecordIn(renamed, 2), 4)));
}

// The save adds the call's own change instead of writing back what it loaded: -100 on 2000 gives
// 1900, and a change of 0 leaves the bank at 32767. Writing the loaded balances would wipe out the
// other program's work.
TEST_F(ChangedUnderTheCallTest, BalancesChangedMeanwhileGetTheCallsChangeOnTop) {
  // Another node or a tool moved ANN SMITH's tallies during the call.
  std::string changed = original_user_file_;
  UserRecordImage ann = RecordIn(changed, 1);
  ann.SetDownloadK(runtime::Real48::FromInt32(2000));
  ann.SetDownloads(9);
  ann.SetTimeBank(32767);
  changed = WithRecord(changed, 1, ann);
  ChangeOnceTheCallStarts([&] { fakes.files.ReplaceFile(kUserFile, changed); });
  ASSERT_EQ(RunCall(), 0) << report();
  // 1200 - 100 K; the download count went from 4 to 4 here, so 9 stays.
  UserRecordImage expected = ann;
  expected.SetDownloadK(runtime::Real48::FromInt32(1900));
  EXPECT_EQ(UserFileNow(), WithRecord(changed, 1, expected));
}

TEST_F(ChangedUnderTheCallTest, DeletedFileIsError2AndTheGameGoesIntoTheJournal) {
  ChangeOnceTheCallStarts([&] { fakes.files.RemoveFile(kUserFile); });
  EXPECT_EQ(RunCall(), 2);
  // The save must not create the file anew: one holding a single caller would hide that the others
  // are gone.
  EXPECT_EQ(fakes.files.Contents(kUserFile), std::nullopt);
  EXPECT_EQ(report().find("Normal Termination"), std::string::npos) << report();
  EXPECT_NE(report().find("Exitcode = 2"), std::string::npos) << report();
  EXPECT_EQ(fakes.console.diagnostics(),
            "USER.LST: /NODE/USER.LST: No such file or directory; the call's results are kept in "
            "/NODE/USER.LST.pending\n");
  EXPECT_TRUE(fakes.files.Contents("C:\\NODE\\USER.LST.pending").value_or("").starts_with("pending  "));
}

TEST_F(ChangedUnderTheCallTest, CallerDeletedIsError100AndNothingIsWritten) {
  const std::string without_ann = Records({{"BOB JONES", 10, 20, 1, 2, 3}, {"CAROL WHITE", 0, 0, 0, 0, 0}});
  ChangeOnceTheCallStarts([&] { fakes.files.ReplaceFile(kUserFile, without_ann); });
  EXPECT_EQ(RunCall(), 100);
  EXPECT_EQ(UserFileNow(), without_ann);
  EXPECT_NE(report().find("Exitcode = 100"), std::string::npos) << report();
}

// The save is one write and one flush. Split into several writes, it could fail between them and
// leave new balances beside old ones.
TEST_F(ChangedUnderTheCallTest, SaveHoldsTheExclusiveLockAndWritesOnce) {
  ChangeOnceTheCallStarts([] {});
  ASSERT_EQ(RunCall(), 0);
  EXPECT_EQ(fakes.files.CallCount(kUserFile, FakeFileCall::kWrite), 1);
  EXPECT_EQ(fakes.files.CallCount(kUserFile, FakeFileCall::kSync), 1);
  EXPECT_EQ(fakes.files.UnlockedWrites(kUserFile), 0);
  EXPECT_EQ(fakes.files.LocksHeld(kUserFile), 0);
}

TEST_F(ChangedUnderTheCallTest, LockRefusedOnceGoesThroughTheJournalAndLeavesNone) {
  // The save's first try of the lock is refused; the second comes.
  ChangeOnceTheCallStarts([] {});
  // Lock number 1 is taken at the start of the call, so number 2 is the save's first try.
  fakes.files.FailCall(kUserFile, FakeFileCall::kLock, 2, platform::kLockViolation);
  ASSERT_EQ(RunCall(), 0) << fakes.console.diagnostics();
  EXPECT_EQ(UserFileNow(), WithRecord(original_user_file_, 1, Won100(RecordIn(original_user_file_, 1), 4)));
  EXPECT_EQ(fakes.files.Contents("C:\\NODE\\USER.LST.pending"), std::nullopt);
  EXPECT_EQ(fakes.files.UnlockedWrites(kUserFile), 0);
  EXPECT_EQ(fakes.console.diagnostics(), "");
}

// start is the record as the call loaded it, final the call's own copy at its end, and now the
// record in the file when the save comes.
struct NetChangeCase {
  const char* name;
  std::int32_t start_k, now_k, final_k;
  std::int16_t start_bank, now_bank, final_bank;
  std::int32_t expected_k;
  std::int16_t expected_bank;
};

// The result is now + (final - start): OtherCallWonToo gives 800 - 100 = 700 K and 60 + 20 = 80
// minutes. The bank may go below zero, as 0 - 10 does, but is held within 16 bits: 32000 + 900 =
// 32900 becomes 32767, and -32000 - 1000 = -33000 becomes -32768.
const NetChangeCase kNetChangeCases[] = {
    {"NobodyElse", 1000, 1000, 900, 50, 50, 70, 900, 70},
    {"OtherCallWonToo", 1000, 800, 900, 50, 60, 70, 700, 80},
    {"OtherCallLostEverything", 1000, 3000, 1000, 50, 0, 40, 3000, -10},
    {"BankHeldAtTheTop", 0, 0, 0, 100, 32000, 1000, 0, 32767},
    {"BankHeldAtTheBottom", 0, 0, 0, 100, -32000, -900, 0, -32768},
};

class NetChangeTest : public ::testing::TestWithParam<NetChangeCase> {};

TEST_P(NetChangeTest, AddsTheCallsChangeToTheRecordAsItIsNow) {
  const NetChangeCase& c = GetParam();
  const auto record = [](std::int32_t k, std::int16_t bank) {
    UserRecordImage image = testing_support::MakeRecord({"ANN SMITH", 5, 0, 1, 3, 0}, 7);
    image.SetDownloadK(runtime::Real48::FromInt32(k));
    image.SetTimeBank(bank);
    return image;
  };
  UserRecordImage now = record(c.now_k, c.now_bank);
  now.bytes[300] ^= 0x5A;  // a byte the call does not own, changed by a tool
  const UserRecordImage out = WithNetChange(now, record(c.start_k, c.start_bank), record(c.final_k, c.final_bank));
  EXPECT_EQ(out.DownloadK().ToDouble(), c.expected_k);
  EXPECT_EQ(out.TimeBank(), c.expected_bank);
  // The balances, checked above, are copied from the result, so this comparison is about the other
  // bytes: they must come from now, not from start or final, where byte 300 differs.
  UserRecordImage expected = now;
  expected.SetDownloadK(out.DownloadK());
  expected.SetTimeBank(out.TimeBank());
  EXPECT_EQ(out.bytes, expected.bytes);
}

INSTANTIATE_TEST_SUITE_P(UserFile, NetChangeTest, ::testing::ValuesIn(kNetChangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace casino
