// The real file services against real directories.
#include "platform/posix_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/file_system_cases.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::FileAccess;

class PosixFileSystemTest : public ::testing::Test {
 protected:
  PosixFileSystemTest() : saved_cwd_(fs::current_path()) {
    for (const testing_support::SampleEntry& entry : testing_support::SampleTree()) {
      if (entry.directory) {
        fs::create_directories(temp_.path() / entry.path);
      } else {
        temp_.Write(entry.path, entry.bytes);
      }
    }
    // getcwd reports the path with links resolved.
    root_path_ = fs::canonical(temp_.path());
    fs::current_path(root_path_);
    root_ = "C:" + root_path_.string();
    std::replace(root_.begin(), root_.end(), '/', '\\');
  }
  ~PosixFileSystemTest() override { fs::current_path(saved_cwd_); }

  platform::DosError OpenError(std::string_view name, FileAccess access) {
    std::unique_ptr<platform::File> file;
    return files_.Open(name, access, file);
  }

  const fs::path saved_cwd_;
  testing_support::TempDir temp_;
  fs::path root_path_;
  std::string root_;
  platform::PosixFileSystem files_;
};

TEST_F(PosixFileSystemTest, OpensByDosNames) { testing_support::ExpectSharedOpenCases(files_, root_); }

TEST_F(PosixFileSystemTest, FindsByDosNamesAndWildcards) {
  testing_support::ExpectSharedFindCases(files_, root_);
}

TEST_F(PosixFileSystemTest, ChangesAndReportsTheCurrentDirectory) {
  testing_support::ExpectSharedDirectoryCases(files_, root_);
}

TEST_F(PosixFileSystemTest, ReadsWritesSeeksAndSyncs) {
  testing_support::ExpectSharedFileCalls(files_);
  EXPECT_EQ(temp_.Read("bbs/scores.dat"), std::string("ab345\0\0Z", 8));
}

TEST_F(PosixFileSystemTest, WritesLargeBuffersWhole) {
  std::string bytes(3 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  std::unique_ptr<platform::File> file;
  ASSERT_EQ(files_.Open("BBS\\SCORES.DAT", FileAccess::kReadWrite, file), platform::kNoError);
  std::size_t put = 0;
  EXPECT_EQ(file->Write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, put),
            platform::kNoError);
  EXPECT_EQ(put, bytes.size());
  EXPECT_EQ(file->Close(), platform::kNoError);
  EXPECT_TRUE(temp_.Read("bbs/scores.dat") == bytes);
}

TEST_F(PosixFileSystemTest, FilesWithoutPermissionAreAccessDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "root bypasses permission bits";
  fs::permissions(root_path_ / "bbs/user.lst", fs::perms::none);
  fs::permissions(root_path_ / "bbs/scores.dat", fs::perms::owner_read);
  EXPECT_EQ(OpenError("BBS\\USER.LST", FileAccess::kReadOnly), platform::kAccessDenied);
  EXPECT_EQ(OpenError("BBS\\SCORES.DAT", FileAccess::kReadWrite), platform::kAccessDenied);
  EXPECT_EQ(OpenError("BBS\\SCORES.DAT", FileAccess::kReadOnly), platform::kNoError);
}

TEST_F(PosixFileSystemTest, DirectoryThatCannotBeListedStillAnswersExactNames) {
  if (geteuid() == 0) GTEST_SKIP() << "root bypasses permission bits";
  fs::permissions(root_path_ / "bbs", fs::perms::owner_exec);
  EXPECT_EQ(OpenError("BBS\\user.lst", FileAccess::kReadOnly), platform::kNoError);
  EXPECT_TRUE(files_.FindFirst("BBS\\user.lst", 0));
  // A loose spelling needs the listing.
  EXPECT_EQ(OpenError("BBS\\USER.LST", FileAccess::kReadOnly), platform::kFileNotFound);
  EXPECT_FALSE(files_.FindFirst("BBS\\*.lst", 63));
  // The scratch directory can only be removed once it can be listed again.
  fs::permissions(root_path_ / "bbs", fs::perms::owner_all);
}

TEST_F(PosixFileSystemTest, HostPathFailuresArePathNotFound) {
  fs::create_symlink("loop", root_path_ / "loop");
  EXPECT_EQ(OpenError("loop", FileAccess::kReadOnly), platform::kPathNotFound);
  EXPECT_EQ(OpenError("BBS\\" + std::string(300, 'x'), FileAccess::kReadOnly),
            platform::kPathNotFound);
}

TEST_F(PosixFileSystemTest, DanglingLinkIsNotFound) {
  fs::create_symlink("nowhere", root_path_ / "bbs/gone.lst");
  EXPECT_EQ(OpenError("BBS\\GONE.LST", FileAccess::kReadOnly), platform::kFileNotFound);
  EXPECT_FALSE(files_.FindFirst("BBS\\GONE.LST", 63));
}

TEST_F(PosixFileSystemTest, FullDiskIsWriteError) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::unique_ptr<platform::File> file;
  ASSERT_EQ(files_.Open("C:\\DEV\\FULL", FileAccess::kReadWrite, file), platform::kNoError);
  const std::uint8_t byte = 'x';
  std::size_t put = 99;
  EXPECT_EQ(file->Write({&byte, 1}, put), platform::kDiskWriteError);
  EXPECT_EQ(put, 0u);
  // A device has nothing to force to disk.
  EXPECT_EQ(file->Sync(), platform::kNoError);
}

TEST_F(PosixFileSystemTest, OutOfDescriptorsIsTooManyOpenFiles) {
  // Once while descriptors are plenty: the sanitizers check a type on its
  // first call, and that check itself needs descriptors.
  ASSERT_EQ(OpenError("bbs\\user.lst", FileAccess::kReadOnly), platform::kNoError);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Every descriptor below the lowest free one is taken; forbid that one.
  const int lowest_free = dup(0);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  const platform::DosError error = OpenError("bbs\\user.lst", FileAccess::kReadOnly);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(error, platform::kTooManyOpenFiles);
}

TEST_F(PosixFileSystemTest, SeesFilesComeAndGoBetweenCalls) {
  EXPECT_FALSE(files_.FindFirst("BBS\\NEW.DAT", 0));
  temp_.Write("bbs/New.Dat", "1");
  EXPECT_TRUE(files_.FindFirst("BBS\\NEW.DAT", 0));
  EXPECT_EQ(OpenError("BBS\\NEW.DAT", FileAccess::kReadOnly), platform::kNoError);
  fs::remove(root_path_ / "bbs/New.Dat");
  EXPECT_FALSE(files_.FindFirst("BBS\\NEW.DAT", 0));
  EXPECT_EQ(OpenError("BBS\\NEW.DAT", FileAccess::kReadOnly), platform::kFileNotFound);
}

TEST_F(PosixFileSystemTest, RootIsDriveAndBackslash) {
  ASSERT_EQ(files_.ChangeDirectory("\\"), platform::kNoError);
  std::string now;
  EXPECT_EQ(files_.GetCurrentDirectory(now), platform::kNoError);
  EXPECT_EQ(now, "C:\\");
  EXPECT_EQ(fs::current_path(), fs::path("/"));
}

}  // namespace
