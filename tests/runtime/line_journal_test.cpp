// The journal's own file protocol, on the fakes, with the orders of events
// that real processes meet only by chance: an append that waits for a
// remover, a remover that finds the file grown or in use, an append cut
// short by a full disk.
#include "runtime/line_journal.h"

#include <gtest/gtest.h>

#include <string>

#include "casino/save_journal.h"
#include "support/fake_platform.h"

namespace runtime {
namespace {

constexpr const char* kJournal = "C:\\NODE\\USER.LST.pending";
// The same as the door names it: a host path, used as written.
constexpr const char* kJournalPath = "/NODE/USER.LST.pending";

class LineJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakes.Install();
    fakes.files.SetCurrentDirectory("C:\\NODE");
  }
  std::string JournalNow() const { return fakes.files.Contents(kJournal).value_or("<removed>"); }

  testing_support::FakePlatform fakes;
};

TEST_F(LineJournalTest, AppendsWholeLinesAndMakesTheFile) {
  LineJournal journal(kJournalPath);
  std::string why;
  ASSERT_EQ(journal.Append("one", why), platform::kNoError) << why;
  // Appenders share the lock: one holding it keeps no other out.
  fakes.files.HoldLock(kJournal, platform::LockKind::kShared);
  ASSERT_EQ(journal.Append("two", why), platform::kNoError) << why;
  EXPECT_EQ(JournalNow(), "one\ntwo\n");
  EXPECT_EQ(fakes.files.CallCount(kJournal, testing_support::FakeFileCall::kSync), 2);
}

// The journal's path is used as written, so its messages name that path,
// not one that only a DOS name's letter-case matching would find.
TEST_F(LineJournalTest, NamesItsPathAsWritten) {
  EXPECT_EQ(LineJournal("/node/user.lst.pending").HostPath(), "/node/user.lst.pending");
  EXPECT_EQ(LineJournal(kJournalPath).HostPath(), kJournalPath);
}

// The appender has the journal open and waits for its lock while a remover
// holds it, removes the file and lets go: the line must go into a journal
// by that name, not into the removed file.
TEST_F(LineJournalTest, AppendThatWaitedForARemoverGoesIntoANewJournal) {
  LineJournal journal(kJournalPath);
  std::string why;
  ASSERT_EQ(journal.Append("old", why), platform::kNoError);
  fakes.files.HoldLock(kJournal, platform::LockKind::kExclusive);
  bool removed = false;
  fakes.files.OnLockWait([&](std::int64_t) {
    if (removed) return;
    removed = true;
    // The remover removes the file, then lets go of its lock.
    fakes.files.HoldLock(kJournal, platform::LockKind::kExclusive, 0);
    fakes.files.RemoveFile(kJournal);
  });
  ASSERT_EQ(journal.Append("new", why), platform::kNoError) << why;
  EXPECT_TRUE(removed);
  EXPECT_EQ(JournalNow(), "new\n");
}

TEST_F(LineJournalTest, RemovesOnlyWhatItReadAndOnlyWhenNoOneAppends) {
  std::string why;
  bool present = false;
  LineJournal journal(kJournalPath);
  ASSERT_EQ(journal.Append("one", why), platform::kNoError);
  ASSERT_EQ(journal.Open(present, why), platform::kNoError);
  ASSERT_TRUE(present);
  std::string bytes;
  ASSERT_EQ(journal.ReadAll(bytes, why), platform::kNoError);

  // Another node appended after the read: the journal stays.
  ASSERT_EQ(LineJournal(kJournalPath).Append("two", why), platform::kNoError);
  EXPECT_FALSE(journal.RemoveIfLength(bytes.size()));
  EXPECT_EQ(JournalNow(), "one\ntwo\n");

  // Another node holds the journal's lock to append: not now either.
  ASSERT_EQ(journal.Open(present, why), platform::kNoError);
  ASSERT_EQ(journal.ReadAll(bytes, why), platform::kNoError);
  fakes.files.HoldLock(kJournal, platform::LockKind::kShared, fakes.clock.now_ms() + 1000);
  EXPECT_FALSE(journal.RemoveIfLength(bytes.size()));
  EXPECT_EQ(JournalNow(), "one\ntwo\n");

  fakes.clock.Advance(1000);
  ASSERT_EQ(journal.Open(present, why), platform::kNoError);
  EXPECT_TRUE(journal.RemoveIfLength(bytes.size()));
  EXPECT_EQ(JournalNow(), "<removed>");
  ASSERT_EQ(journal.Open(present, why), platform::kNoError);
  EXPECT_FALSE(present);
}

TEST_F(LineJournalTest, OverwritesInPlaceAndFlushes) {
  std::string why;
  bool present = false;
  LineJournal journal(kJournalPath);
  ASSERT_EQ(journal.Append("pending  rest", why), platform::kNoError);
  ASSERT_EQ(journal.Open(present, why), platform::kNoError);
  const int syncs = fakes.files.CallCount(kJournal, testing_support::FakeFileCall::kSync);
  ASSERT_EQ(journal.Overwrite(0, "applied ", why), platform::kNoError);
  EXPECT_EQ(JournalNow(), "applied  rest\n");
  EXPECT_EQ(fakes.files.CallCount(kJournal, testing_support::FakeFileCall::kSync), syncs + 1);
}

// A full disk cuts an append short: its part stays in front of the next
// entry, which still reads whole; the part is no entry.
TEST(JournalLinesTest, EntryAfterAnAppendCutShortStillReads) {
  casino::RecordChange change;
  change.caller = "ANN \"THE\" SMITH\x01";
  change.slot = 4;
  change.started = "2026-12-22T10:15:03+01:00";
  change.node = 3;
  change.from.SetDownloadK(runtime::Real48::FromInt32(1200));
  change.to.SetDownloadK(runtime::Real48::FromInt32(1100));
  change.from.SetDownloads(4);
  change.to.SetDownloads(-2);
  change.from.SetTimeBank(25);
  change.to.SetTimeBank(32767);
  const std::string line = casino::JournalLine(change, nullptr);
  const std::string cut = line.substr(0, 70);
  std::vector<std::string> unreadable;
  const std::vector<casino::JournalEntry> entries =
      casino::ParseJournal(line + "\n" + cut + line + "\n" + cut, unreadable);
  ASSERT_EQ(entries.size(), 2u);
  for (const casino::JournalEntry& entry : entries) {
    EXPECT_EQ(entry.state, casino::EntryState::kPending);
    EXPECT_EQ(entry.change.caller, change.caller);
    EXPECT_EQ(entry.change.slot, 4);
    EXPECT_EQ(entry.change.node, 3);
    EXPECT_EQ(entry.change.started, change.started);
    EXPECT_TRUE(casino::SameFields(entry.change.from, change.from));
    EXPECT_TRUE(casino::SameFields(entry.change.to, change.to));
  }
  EXPECT_EQ(entries[1].offset, line.size() + 1 + cut.size());
  EXPECT_EQ(unreadable, (std::vector<std::string>{cut, cut}));

  // A digit changed anywhere is caught by the sum.
  std::string changed = line;
  changed[changed.find("minutes=25") + 8] = '3';
  unreadable.clear();
  EXPECT_TRUE(casino::ParseJournal(changed + "\n", unreadable).empty());
  EXPECT_EQ(unreadable.size(), 1u);
}

}  // namespace
}  // namespace runtime
