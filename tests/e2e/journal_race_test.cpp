// The journal of saves with real processes at once, as nodes of a board
// are: nodes appending while others apply, two applying together, and an
// applier killed at random moments. Every entry ends in USER.LST exactly
// once.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "casino/save_journal.h"
#include "casino/user_record.h"
#include "support/posix_test_io.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/user_records.h"

namespace {

using namespace std::chrono_literals;
using casino::kUserRecordSize;
using testing_support::ChildProcess;
using testing_support::ChildSetup;
using testing_support::Eventually;
using testing_support::ExitStatus;
using testing_support::TempDir;

const std::vector<testing_support::Caller> kCallers = {{"BOB JONES", 10, 20, 1, 2, 3},
                                                       {"ANN SMITH", 1234, 3000, 1, 10, 50}};

std::unique_ptr<ChildProcess> Start(std::filesystem::path program, std::vector<std::string> arguments) {
  ChildSetup setup;
  setup.program = std::move(program);
  setup.arguments = std::move(arguments);
  return std::make_unique<ChildProcess>(std::move(setup));
}

// count entries of one more minute each, a millisecond apart: each apply
// finds a few, and removes the journal while others are on their way.
std::unique_ptr<ChildProcess> Appender(const std::string& journal, const std::string& caller, int slot, int bank,
                                       int count) {
  return Start(CASKRO_JOURNAL_APPENDER,
               {journal, caller, std::to_string(slot), std::to_string(bank), std::to_string(count), "1000"});
}

std::unique_ptr<ChildProcess> Applier(const std::string& user_file) {
  return Start(testing_support::ToolPath("userlst"), {"apply", user_file});
}

std::int16_t BankAt(const std::string& file, std::size_t slot) {
  return testing_support::RecordIn(file, slot).TimeBank();
}

// The original file with both callers' time banks moved on.
std::string WithBanks(std::string file, std::int16_t bob, std::int16_t ann) {
  for (const auto& [slot, bank] : {std::pair<std::size_t, std::int16_t>{0, bob}, {1, ann}}) {
    casino::UserRecordImage record = testing_support::RecordIn(file, slot);
    record.SetTimeBank(bank);
    file = testing_support::WithRecord(std::move(file), slot, record);
  }
  return file;
}

TEST(JournalRaceTest, NodesAppendingWhileOthersApplyLoseNoEntryAndApplyNoneTwice) {
  constexpr int kAppenders = 4;
  constexpr int kEntries = 100;
  TempDir dir;
  const std::string original = testing_support::UserFileBytes(kCallers);
  const std::string user_file = dir.Write("USER.LST", original).string();
  const std::string journal = user_file + ".pending";

  std::vector<std::unique_ptr<ChildProcess>> appenders;
  for (int i = 0; i < kAppenders; ++i) {
    appenders.push_back(i % 2 == 0 ? Appender(journal, "ANN SMITH", 1, 50, kEntries)
                                   : Appender(journal, "BOB JONES", 0, 3, kEntries));
  }
  // Two appliers running all the while, each started again when it ends,
  // until every appender is done. An applier that ends with nothing left
  // found every entry applied, and removed the journal unless one came
  // meanwhile.
  int applies = 0;
  int removals = 0;
  std::unique_ptr<ChildProcess> appliers[2] = {Applier(user_file), Applier(user_file)};
  const auto appending = [&] {
    for (auto& appender : appenders) {
      if (!appender->Wait(0ms).has_value()) return true;
    }
    return false;
  };
  // A bound far past a loaded machine's run, for processes that stall.
  const auto give_up = std::chrono::steady_clock::now() + 240s;
  while (appending()) {
    ASSERT_LT(applies, 100'000) << "the appenders never ended";
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the appenders or appliers stalled";
    for (auto& applier : appliers) {
      const std::optional<ExitStatus> status = applier->Wait(1ms);
      if (!status) continue;
      ASSERT_TRUE(status->exited && (status->code == 0 || status->code == 1)) << status->Describe();
      ++applies;
      if (status->code == 0) ++removals;
      applier = Applier(user_file);
    }
  }
  for (auto& applier : appliers) applier->Finish(60s);
  for (auto& appender : appenders) {
    const ExitStatus status = appender->Finish(60s);
    EXPECT_TRUE(status.ExitedWith(0)) << appender->StandardError();
  }
  auto last = Applier(user_file);
  EXPECT_TRUE(last->Finish(60s).ExitedWith(0)) << last->StandardError();
  std::printf("%d entries appended by %d nodes while %d applies ran, two at a time, %d of them leaving nothing\n",
              kAppenders * kEntries, kAppenders, applies, removals);

  const std::string after = testing_support::ReadFile(user_file);
  EXPECT_EQ(BankAt(after, 0), 3 + 2 * kEntries);
  EXPECT_EQ(BankAt(after, 1), 50 + 2 * kEntries);
  EXPECT_TRUE(after == WithBanks(original, 3 + 2 * kEntries, 50 + 2 * kEntries));
  EXPECT_FALSE(std::filesystem::exists(journal));
}

TEST(JournalRaceTest, ApplierKilledAtRandomMomentsLeavesEveryEntryAppliedOnce) {
  constexpr int kEntries = 600;
  constexpr int kKills = 60;
  TempDir dir;
  const std::string original = testing_support::UserFileBytes(kCallers);
  const std::string user_file = dir.Write("USER.LST", original).string();
  const std::string journal = user_file + ".pending";
  std::string lines;
  for (int i = 0; i < kEntries; ++i) {
    casino::RecordChange change;
    change.caller = i % 2 == 0 ? "ANN SMITH" : "BOB JONES";
    change.slot = i % 2 == 0 ? 1 : 0;
    change.started = "call-" + std::to_string(i);
    change.from.SetTimeBank(0);
    change.to.SetTimeBank(static_cast<std::int16_t>(1 + i % 3));
    lines += casino::JournalLine(change, nullptr) + "\n";
  }
  dir.Write("USER.LST.pending", lines);
  std::int16_t bob = 3;
  std::int16_t ann = 50;
  for (int i = 0; i < kEntries; ++i) (i % 2 == 0 ? ann : bob) += static_cast<std::int16_t>(1 + i % 3);

  // Each kill once the applier has marked an entry, and a little later into
  // its work than the one before: in the middle of an apply, however fast
  // or loaded the machine.
  int mid_apply = 0;
  int kills = 0;
  for (int kill = 0; kill < kKills && std::filesystem::exists(journal); ++kill) {
    ++kills;
    const std::string before = testing_support::ReadFile(journal);
    auto applier = Applier(user_file);
    ASSERT_TRUE(Eventually([&] {
      return applier->Wait(0ms).has_value() || !std::filesystem::exists(journal) ||
             testing_support::ReadFile(journal) != before;
    }));
    std::this_thread::sleep_for(std::chrono::microseconds(200 * (kill % 10)));
    applier->Signal(SIGKILL);
    applier->Finish(60s);
    if (std::filesystem::exists(journal) && testing_support::ReadFile(journal) != before) ++mid_apply;
  }
  auto last = Applier(user_file);
  EXPECT_TRUE(last->Finish(60s).ExitedWith(0)) << last->StandardError();
  std::printf("%d kills, %d of them leaving an apply of %d entries part done\n", kills, mid_apply, kEntries);
  EXPECT_GT(mid_apply, kills / 2) << "the kills did not come during applies";
  const std::string after = testing_support::ReadFile(user_file);
  EXPECT_EQ(BankAt(after, 0), bob);
  EXPECT_EQ(BankAt(after, 1), ann);
  EXPECT_TRUE(after == WithBanks(original, bob, ann));
  EXPECT_FALSE(std::filesystem::exists(journal));
}

}  // namespace
