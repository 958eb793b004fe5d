// The real file services against real directories.
#include "platform/posix_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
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

std::unique_ptr<platform::File> OpenOrFail(platform::FileSystem& files, std::string_view name,
                                           FileAccess access = FileAccess::kReadWrite) {
  std::unique_ptr<platform::File> file;
  EXPECT_EQ(files.Open(name, access, file), platform::kNoError) << name;
  return file;
}

// Whether another process's classic fcntl lock of that type would be refused
// now: what a board's own tool sees while the door holds its lock.
bool OtherProcessIsLockedOut(const fs::path& path, short type) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    ::_exit(fd >= 0 && ::fcntl(fd, F_SETLK, &lock) != 0 && (errno == EAGAIN || errno == EACCES) ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST_F(PosixFileSystemTest, LocksKeepOutConflictingLocksOfOtherPrograms) {
  const fs::path user_file = root_path_ / "bbs/user.lst";
  std::unique_ptr<platform::File> file = OpenOrFail(files_, "BBS\\USER.LST");
  ASSERT_TRUE(file);
  EXPECT_FALSE(OtherProcessIsLockedOut(user_file, F_WRLCK));

  ASSERT_EQ(file->Lock(platform::LockKind::kShared, {}), platform::kNoError);
  EXPECT_TRUE(OtherProcessIsLockedOut(user_file, F_WRLCK));
  EXPECT_FALSE(OtherProcessIsLockedOut(user_file, F_RDLCK));

  ASSERT_EQ(file->Lock(platform::LockKind::kExclusive, {}), platform::kNoError);
  EXPECT_TRUE(OtherProcessIsLockedOut(user_file, F_RDLCK));

  ASSERT_EQ(file->Unlock(), platform::kNoError);
  EXPECT_FALSE(OtherProcessIsLockedOut(user_file, F_WRLCK));

  ASSERT_EQ(file->Lock(platform::LockKind::kExclusive, {}), platform::kNoError);
  EXPECT_EQ(file->Close(), platform::kNoError);
  EXPECT_FALSE(OtherProcessIsLockedOut(user_file, F_WRLCK));
}

TEST_F(PosixFileSystemTest, LockWaitsForTheHolderAndSharedLocksCoexist) {
  std::unique_ptr<platform::File> holder = OpenOrFail(files_, "BBS\\USER.LST");
  std::unique_ptr<platform::File> reader = OpenOrFail(files_, "BBS\\USER.LST", FileAccess::kReadOnly);
  std::unique_ptr<platform::File> writer = OpenOrFail(files_, "BBS\\USER.LST");
  ASSERT_TRUE(holder && reader && writer);

  // Two opens in one process exclude each other as two programs would.
  ASSERT_EQ(holder->Lock(platform::LockKind::kShared, {}), platform::kNoError);
  EXPECT_EQ(reader->Lock(platform::LockKind::kShared, {}), platform::kNoError);
  ASSERT_EQ(reader->Unlock(), platform::kNoError);

  ASSERT_EQ(holder->Lock(platform::LockKind::kExclusive, {}), platform::kNoError);
  auto waiting = std::async(std::launch::async,
                            [&] { return writer->Lock(platform::LockKind::kExclusive, {60'000, {}}); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  ASSERT_EQ(holder->Unlock(), platform::kNoError);
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), platform::kNoError);
}

TEST_F(PosixFileSystemTest, CreatesOnlyWhenAskedAndNeverTruncates) {
  EXPECT_EQ(OpenError("BBS\\NEW.LST", FileAccess::kReadWrite), platform::kFileNotFound);
  std::unique_ptr<platform::File> made = OpenOrFail(files_, "BBS\\NEW.LST", FileAccess::kReadWriteCreate);
  ASSERT_TRUE(made);
  std::uint64_t size = 99;
  EXPECT_EQ(made->Size(size), platform::kNoError);
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(fs::exists(root_path_ / "bbs/NEW.LST"));

  const std::uint64_t before = fs::file_size(root_path_ / "bbs/user.lst");
  std::unique_ptr<platform::File> existing = OpenOrFail(files_, "BBS\\USER.LST", FileAccess::kReadWriteCreate);
  ASSERT_TRUE(existing);
  EXPECT_EQ(existing->Size(size), platform::kNoError);
  EXPECT_EQ(size, before);
  // No directory is made on the way.
  EXPECT_EQ(OpenError("NODIR\\NEW.LST", FileAccess::kReadWriteCreate), platform::kPathNotFound);
}

TEST_F(PosixFileSystemTest, NamesHostPathsAndReasonsForTheSysop) {
  EXPECT_EQ(files_.HostPath("bbs\\USER.LST"), (root_path_ / "bbs/user.lst").string());
  EXPECT_EQ(files_.HostPath("BBS\\NONE\\X.DAT"), (root_path_ / "bbs/NONE/X.DAT").string());
  EXPECT_EQ(files_.HostPath("\\TMP"), "/tmp");
  EXPECT_EQ(files_.HostPath(""), root_path_.string());

  EXPECT_EQ(OpenError("BBS\\MISSING.DAT", FileAccess::kReadOnly), platform::kFileNotFound);
  EXPECT_EQ(files_.LastFailure(), "No such file or directory");
  EXPECT_EQ(OpenError("BBS", FileAccess::kReadOnly), platform::kAccessDenied);
  EXPECT_EQ(files_.LastFailure(), "Is a directory");
}

TEST_F(PosixFileSystemTest, RootIsDriveAndBackslash) {
  ASSERT_EQ(files_.ChangeDirectory("\\"), platform::kNoError);
  std::string now;
  EXPECT_EQ(files_.GetCurrentDirectory(now), platform::kNoError);
  EXPECT_EQ(now, "C:\\");
  EXPECT_EQ(fs::current_path(), fs::path("/"));
}

}  // namespace
