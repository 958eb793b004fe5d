// The fake answers the shared cases as the real file services do, and fails
// on demand.
#include "support/fake_file_system.h"

#include <gtest/gtest.h>

#include "support/file_system_cases.h"

namespace {

using platform::FileAccess;
using testing_support::FakeFileCall;

constexpr std::string_view kRoot = "C:\\DOORS\\Caskro";

class FakeFileSystemTest : public ::testing::Test {
 protected:
  FakeFileSystemTest() {
    for (const testing_support::SampleEntry& entry : testing_support::SampleTree()) {
      const std::string name = std::string(kRoot) + "\\" + std::string(entry.path);
      if (entry.directory) {
        files_.AddDirectory(name);
      } else {
        files_.AddFile(name, entry.bytes);
      }
    }
    files_.SetCurrentDirectory(kRoot);
  }

  std::unique_ptr<platform::File> OpenOrFail(std::string_view name, FileAccess access) {
    std::unique_ptr<platform::File> file;
    EXPECT_EQ(files_.Open(name, access, file), platform::kNoError) << name;
    return file;
  }

  static std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  }

  testing_support::FakeFileSystem files_;
};

TEST_F(FakeFileSystemTest, OpensByDosNames) { testing_support::ExpectSharedOpenCases(files_, kRoot); }

TEST_F(FakeFileSystemTest, CreatesWithEveryCreatingAccess) { testing_support::ExpectSharedCreateCases(files_); }

TEST_F(FakeFileSystemTest, FindsByDosNamesAndWildcards) {
  testing_support::ExpectSharedFindCases(files_, kRoot);
}

TEST_F(FakeFileSystemTest, ChangesAndReportsTheCurrentDirectory) {
  testing_support::ExpectSharedDirectoryCases(files_, kRoot);
}

TEST_F(FakeFileSystemTest, UsesCommandLinePathsExactly) {
  testing_support::ExpectSharedHostPathCases(files_, kRoot);
}

TEST_F(FakeFileSystemTest, ReadsWritesSeeksAndSyncs) {
  testing_support::ExpectSharedFileCalls(files_);
  EXPECT_EQ(files_.Contents("BBS\\SCORES.DAT"), std::string("ab345\0\0Z", 8));
}

TEST_F(FakeFileSystemTest, AddingReusesDirectoriesSpeltOtherwise) {
  files_.AddFile("BBS\\NEW.TXT", "n");
  EXPECT_EQ(files_.Contents("bbs/new.txt"), "n");
  ASSERT_EQ(files_.ChangeDirectory("BBS"), platform::kNoError);
  std::string now;
  files_.GetCurrentDirectory(now);
  EXPECT_EQ(now, std::string(kRoot) + "\\bbs");
  EXPECT_EQ(files_.Contents("NEW.TXT"), "n");
  EXPECT_EQ(files_.Contents("NODE1"), std::nullopt);
  EXPECT_EQ(files_.Contents("MISSING"), std::nullopt);
}

TEST_F(FakeFileSystemTest, OpenFailsAsTold) {
  files_.FailOpen("bbs\\user.lst", platform::kTooManyOpenFiles);
  files_.FailOpen("BBS\\LATER.DAT", platform::kAccessDenied);
  std::unique_ptr<platform::File> file;
  EXPECT_EQ(files_.Open("C:\\DOORS\\CASKRO\\BBS\\USER.LST", FileAccess::kReadOnly, file),
            platform::kTooManyOpenFiles);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(files_.Open("BBS\\LATER.DAT", FileAccess::kReadWrite, file), platform::kAccessDenied);
  EXPECT_EQ(files_.Open("BBS\\USERDOCS.TXT", FileAccess::kReadOnly, file), platform::kNoError);
}

TEST_F(FakeFileSystemTest, NthWriteOnAnyFileFails) {
  files_.FailCall(FakeFileCall::kWrite, 2, platform::kDiskWriteError);
  auto scores = OpenOrFail("BBS\\SCORES.DAT", FileAccess::kReadWrite);
  auto users = OpenOrFail("BBS\\USER.LST", FileAccess::kReadWrite);
  std::size_t put = 0;
  EXPECT_EQ(scores->Write(Bytes("A"), put), platform::kNoError);
  put = 99;
  EXPECT_EQ(users->Write(Bytes("B"), put), platform::kDiskWriteError);
  EXPECT_EQ(put, 0u);
  EXPECT_EQ(users->Write(Bytes("C"), put), platform::kNoError);
  EXPECT_EQ(files_.WriteCount(), 3);
  EXPECT_EQ(files_.CallCount("bbs\\user.lst", FakeFileCall::kWrite), 2);
  EXPECT_EQ(files_.Contents("BBS\\SCORES.DAT"), "A2345");
  EXPECT_EQ(files_.Contents("BBS\\USER.LST"), "Csers");
}

TEST_F(FakeFileSystemTest, NthCallOnANamedFileFails) {
  files_.FailCall("bbs\\scores.dat", FakeFileCall::kRead, 2, platform::kDiskReadError);
  files_.FailCall("bbs\\scores.dat", FakeFileCall::kSync, 1, platform::kDiskWriteError);
  auto users = OpenOrFail("BBS\\USER.LST", FileAccess::kReadWrite);
  auto scores = OpenOrFail("BBS\\SCORES.DAT", FileAccess::kReadWrite);
  std::array<std::uint8_t, 1> buf{};
  std::size_t got = 0;
  EXPECT_EQ(users->Read(buf, got), platform::kNoError);
  EXPECT_EQ(users->Read(buf, got), platform::kNoError);
  EXPECT_EQ(users->Sync(), platform::kNoError);
  EXPECT_EQ(scores->Read(buf, got), platform::kNoError);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(scores->Read(buf, got), platform::kDiskReadError);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(scores->Read(buf, got), platform::kNoError);
  EXPECT_EQ(buf[0], '2');  // the failed read took nothing
  EXPECT_EQ(scores->Sync(), platform::kDiskWriteError);
}

TEST_F(FakeFileSystemTest, FailedCloseStillCloses) {
  files_.FailCall(FakeFileCall::kClose, 1, platform::kDiskWriteError);
  auto file = OpenOrFail("BBS\\SCORES.DAT", FileAccess::kReadWrite);
  EXPECT_EQ(file->Close(), platform::kDiskWriteError);
  std::size_t put = 0;
  EXPECT_EQ(file->Write(Bytes("x"), put), platform::kInvalidHandle);
  EXPECT_EQ(files_.WriteCount(), 0);  // calls on a closed file are not counted
  EXPECT_EQ(files_.CallCount(FakeFileCall::kClose), 1);
}

}  // namespace
