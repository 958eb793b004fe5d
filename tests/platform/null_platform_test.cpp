// The null platform answers the shared file cases as the real file services
// do, keeps its locks apart as one process must, and keeps time only by the
// door's sleeps.
#include "platform/null_platform.h"

#include <gtest/gtest.h>

#include "support/file_system_cases.h"

namespace {

using platform::FileAccess;
using platform::LockKind;

constexpr std::string_view kRoot = "C:\\DOORS\\Caskro";

class NullFileSystemTest : public ::testing::Test {
 protected:
  NullFileSystemTest() {
    for (const testing_support::SampleEntry& entry : testing_support::SampleTree()) {
      const std::string name = std::string(kRoot) + "\\" + std::string(entry.path);
      if (entry.directory) {
        files_.AddDirectory(name);
      } else {
        files_.AddFile(name, entry.bytes);
      }
    }
    EXPECT_EQ(files_.ChangeDirectory(kRoot), platform::kNoError);
  }

  std::unique_ptr<platform::File> OpenOrFail(std::string_view name, FileAccess access) {
    std::unique_ptr<platform::File> file;
    EXPECT_EQ(files_.Open(name, access, file), platform::kNoError) << name;
    return file;
  }

  static std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  }

  platform::NullFileSystem files_;
};

TEST_F(NullFileSystemTest, OpensByDosNames) { testing_support::ExpectSharedOpenCases(files_, kRoot); }

TEST_F(NullFileSystemTest, CreatesWithEveryCreatingAccess) { testing_support::ExpectSharedCreateCases(files_); }

TEST_F(NullFileSystemTest, FindsByDosNamesAndWildcards) { testing_support::ExpectSharedFindCases(files_, kRoot); }

TEST_F(NullFileSystemTest, ChangesAndReportsTheCurrentDirectory) {
  testing_support::ExpectSharedDirectoryCases(files_, kRoot);
}

TEST_F(NullFileSystemTest, UsesCommandLinePathsExactly) {
  testing_support::ExpectSharedHostPathCases(files_, kRoot);
}

TEST_F(NullFileSystemTest, ReadsWritesSeeksAndSyncs) {
  testing_support::ExpectSharedFileCalls(files_);
  EXPECT_EQ(files_.Contents("BBS\\SCORES.DAT"), std::string("ab345\0\0Z", 8));
}

TEST_F(NullFileSystemTest, CreatesAppendsAndReplaces) {
  std::unique_ptr<platform::File> missing;
  EXPECT_EQ(files_.Open("BBS\\NEW.LOG", FileAccess::kReadWrite, missing), platform::kFileNotFound);
  EXPECT_EQ(files_.LastFailure(), "No such file or directory");
  EXPECT_EQ(files_.Open("NOSUCH\\NEW.LOG", FileAccess::kAppendCreate, missing), platform::kPathNotFound);
  EXPECT_EQ(files_.Open("BBS\\USER.LST\\NEW.LOG", FileAccess::kAppendCreate, missing), platform::kPathNotFound);
  EXPECT_EQ(files_.Open("BBS", FileAccess::kReadWrite, missing), platform::kAccessDenied);
  EXPECT_EQ(files_.LastFailure(), "Permission denied");

  auto log = OpenOrFail("bbs\\new.log", FileAccess::kAppendCreate);
  auto again = OpenOrFail("BBS\\NEW.LOG", FileAccess::kAppendCreate);
  std::size_t put = 0;
  EXPECT_EQ(log->Write(Bytes("one\n"), put), platform::kNoError);
  // Every append goes to the end, wherever the file was left.
  EXPECT_EQ(again->Seek(0), platform::kNoError);
  EXPECT_EQ(again->Write(Bytes("two\n"), put), platform::kNoError);
  EXPECT_EQ(files_.Contents("BBS\\new.log"), "one\ntwo\n");
  auto made = OpenOrFail("BBS\\MADE.DAT", FileAccess::kReadWriteCreate);
  std::uint64_t size = 99;
  EXPECT_EQ(made->Size(size), platform::kNoError);
  EXPECT_EQ(size, 0u);

  // A file added again (its name as spelt on the disk) is replaced under the
  // files open on it.
  auto users = OpenOrFail("BBS\\USER.LST", FileAccess::kReadOnly);
  files_.AddFile("BBS\\user.lst", "new users");
  EXPECT_EQ(users->Size(size), platform::kNoError);
  EXPECT_EQ(size, 9u);
  EXPECT_EQ(files_.Contents("BBS\\USER.LST"), "new users");
  EXPECT_EQ(files_.Contents("BBS"), std::nullopt);
}

TEST_F(NullFileSystemTest, LocksConflictAtOnceAndEndWithTheirFile) {
  auto first = OpenOrFail("BBS\\USER.LST", FileAccess::kReadWrite);
  auto second = OpenOrFail("bbs\\user.lst", FileAccess::kReadWrite);
  EXPECT_EQ(first->Lock(LockKind::kShared, {}), platform::kNoError);
  EXPECT_EQ(second->Lock(LockKind::kShared, {}), platform::kNoError);
  EXPECT_EQ(second->Lock(LockKind::kExclusive, {}), platform::kLockViolation);
  EXPECT_EQ(first->Unlock(), platform::kNoError);
  EXPECT_EQ(second->Lock(LockKind::kExclusive, {}), platform::kNoError);
  EXPECT_EQ(first->Lock(LockKind::kShared, {}), platform::kLockViolation);
  EXPECT_EQ(second->Close(), platform::kNoError);
  EXPECT_EQ(first->Lock(LockKind::kExclusive, {}), platform::kNoError);
  first.reset();
  auto third = OpenOrFail("BBS\\USER.LST", FileAccess::kReadWrite);
  EXPECT_EQ(third->Lock(LockKind::kExclusive, {}), platform::kNoError) << "a destroyed file let its lock go";
  EXPECT_EQ(third->Lock(LockKind::kShared, {}), platform::kNoError) << "a lock of another kind replaces it";
}

TEST(NullClockTest, MovesOnlyBySleepsAndRoundTheClock) {
  platform::NullClock clock;
  const platform::TimeOfDay start = clock.Now();
  EXPECT_EQ(start.hour, 12);
  EXPECT_EQ(clock.Now().minute, start.minute);
  clock.Sleep(90'250);
  const platform::TimeOfDay later = clock.Now();
  EXPECT_EQ(later.minute, 1);
  EXPECT_EQ(later.second, 30);
  EXPECT_EQ(later.hundredths, 25);
  clock.Sleep(12 * 3'600'000);
  EXPECT_EQ(clock.Now().hour, 0);
  const platform::LocalTime date = clock.LocalNow();
  EXPECT_EQ(date.year * 10000 + date.month * 100 + date.day, 20000101);
  EXPECT_EQ(date.minute, 1);
}

}  // namespace
