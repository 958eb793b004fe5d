// The real file services against real directories.
#include "platform/posix_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "platform/posix_calls.h"
#include "platform/posix_signals.h"
#include "support/file_system_cases.h"
#include "support/posix_test_io.h"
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

TEST_F(PosixFileSystemTest, CreatesWithEveryCreatingAccess) { testing_support::ExpectSharedCreateCases(files_); }

TEST_F(PosixFileSystemTest, FindsByDosNamesAndWildcards) {
  testing_support::ExpectSharedFindCases(files_, root_);
}

TEST_F(PosixFileSystemTest, ChangesAndReportsTheCurrentDirectory) {
  testing_support::ExpectSharedDirectoryCases(files_, root_);
}

TEST_F(PosixFileSystemTest, UsesCommandLinePathsExactly) {
  testing_support::ExpectSharedHostPathCases(files_, root_);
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

  // A call the file cannot take has the host's words for it, not the last
  // failure's.
  std::unique_ptr<platform::File> file;
  ASSERT_EQ(files_.Open("BBS\\USER.LST", FileAccess::kReadOnly, file), platform::kNoError);
  std::size_t put = 0;
  const std::uint8_t byte = 'x';
  EXPECT_EQ(file->Write({&byte, 1}, put), platform::kAccessDenied);
  EXPECT_EQ(files_.LastFailure(), "Bad file descriptor");
  EXPECT_EQ(OpenError("BBS\\MISSING.DAT", FileAccess::kReadOnly), platform::kFileNotFound);
  EXPECT_EQ(file->Truncate(0), platform::kAccessDenied);
  EXPECT_EQ(files_.LastFailure(), "Bad file descriptor");
  EXPECT_EQ(file->Close(), platform::kNoError);
  EXPECT_EQ(OpenError("BBS\\MISSING.DAT", FileAccess::kReadOnly), platform::kFileNotFound);
  std::size_t got = 0;
  std::uint8_t into = 0;
  EXPECT_EQ(file->Read({&into, 1}, got), platform::kInvalidHandle);
  EXPECT_EQ(files_.LastFailure(), "Bad file descriptor");
}

// ---------------------------------------------------------------------------
// The layer's own error paths, through the system-call table.

// What the replaced calls do and saw; one test at a time uses them.
struct Injected {
  int lock_error = 0;        // every F_OFD_* try fails with it
  int ofd_tries = 0;
  int classic_tries = 0;
  int blocking_tries = 0;    // F_SETLKW or F_OFD_SETLKW: never wanted
  int read_interrupts = 0;   // the next reads fail with EINTR
  std::size_t write_room = SIZE_MAX;  // bytes the disk takes before ENOSPC
  std::size_t largest_write = SIZE_MAX;  // a write moves at most this many
  int fsync_error = 0;
  int polls_with_wake = 0;
} injected;

int InjectedLock(int fd, int command, struct flock* lock) {
  // Counted, and made a try, so a layer that waits in the kernel fails
  // this test rather than hang it.
  if (command == F_SETLKW || command == F_OFD_SETLKW) {
    ++injected.blocking_tries;
    command = command == F_SETLKW ? F_SETLK : F_OFD_SETLK;
  }
  if (command == F_OFD_SETLK || command == F_OFD_SETLKW) {
    ++injected.ofd_tries;
    if (injected.lock_error != 0) {
      errno = injected.lock_error;
      return -1;
    }
  }
  if (command == F_SETLK) ++injected.classic_tries;
  return platform::HostSystemCalls().lock(fd, command, lock);
}

ssize_t InjectedRead(int fd, void* buffer, std::size_t count) {
  if (injected.read_interrupts > 0) {
    --injected.read_interrupts;
    errno = EINTR;
    return -1;
  }
  return platform::HostSystemCalls().read(fd, buffer, count);
}

ssize_t InjectedWrite(int fd, const void* buffer, std::size_t count) {
  if (injected.write_room == 0) {
    errno = ENOSPC;
    return -1;
  }
  const std::size_t size = std::min({count, injected.largest_write, injected.write_room});
  const ssize_t put = platform::HostSystemCalls().write(fd, buffer, size);
  if (put > 0 && injected.write_room != SIZE_MAX) injected.write_room -= static_cast<std::size_t>(put);
  return put;
}

int InjectedFsync(int fd) {
  if (injected.fsync_error != 0) {
    errno = injected.fsync_error;
    return -1;
  }
  return platform::HostSystemCalls().fsync(fd);
}

int InjectedPoll(pollfd* fds, nfds_t count, int timeout) {
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].fd == platform::SignalWakeFd() && fds[i].fd >= 0 && (fds[i].events & POLLIN) != 0) {
      ++injected.polls_with_wake;
    }
  }
  return platform::HostSystemCalls().poll(fds, count, timeout);
}

class PosixFailuresTest : public PosixFileSystemTest {
 protected:
  PosixFailuresTest() {
    injected = Injected{};
    calls_->lock = InjectedLock;
    calls_->read = InjectedRead;
    calls_->write = InjectedWrite;
    calls_->fsync = InjectedFsync;
    calls_->poll = InjectedPoll;
  }
  testing_support::ScopedSystemCalls calls_;
};

std::span<const std::uint8_t> Span(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST_F(PosixFailuresTest, LockIsTriedAgainUntilItsBoundAndNeverWaitedForInTheKernel) {
  platform::InstallSignalHandlers();
  std::unique_ptr<platform::File> holder = OpenOrFail(files_, "BBS\\USER.LST");
  std::unique_ptr<platform::File> waiter = OpenOrFail(files_, "BBS\\USER.LST");
  ASSERT_TRUE(holder && waiter);
  ASSERT_EQ(holder->Lock(platform::LockKind::kExclusive, {}), platform::kNoError);

  // One try: refused at once, no pause.
  injected.ofd_tries = 0;
  EXPECT_EQ(waiter->Lock(platform::LockKind::kShared, {}), platform::kLockViolation);
  EXPECT_EQ(injected.ofd_tries, 1);
  EXPECT_EQ(files_.LastFailure(), "locked by another program");

  // A bound: tries again, pausing on the signals' wake-up pipe, until the
  // bound has passed on the monotonic clock.
  injected.ofd_tries = 0;
  const double start = testing_support::NowMilliseconds();
  EXPECT_EQ(waiter->Lock(platform::LockKind::kShared, {300, {}}), platform::kLockViolation);
  EXPECT_GE(testing_support::NowMilliseconds() - start, 299);  // the bound is kept in whole milliseconds
  // Each try but the last is followed by a pause, however few a loaded
  // machine lets it make.
  EXPECT_GE(injected.ofd_tries, 2);
  EXPECT_EQ(injected.polls_with_wake, injected.ofd_tries - 1);
  EXPECT_EQ(files_.LastFailure(), "still locked by another program after 1 second");

  // give_up ends the wait between two tries, however long the bound.
  int asked = 0;
  EXPECT_EQ(waiter->Lock(platform::LockKind::kShared, {600'000, [&] { return ++asked == 3; }}),
            platform::kLockViolation);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(files_.LastFailure(), "locked by another program");

  ASSERT_EQ(holder->Unlock(), platform::kNoError);
  EXPECT_EQ(waiter->Lock(platform::LockKind::kShared, {600'000, [] { return true; }}), platform::kNoError);
  EXPECT_EQ(injected.blocking_tries, 0);
}

TEST_F(PosixFailuresTest, LocksRefusedAsInvalidFallBackToClassicLocks) {
  injected.lock_error = EINVAL;  // before Linux 3.15, or a file system without them
  const fs::path user_file = root_path_ / "bbs/user.lst";
  std::unique_ptr<platform::File> file = OpenOrFail(files_, "BBS\\USER.LST");
  ASSERT_TRUE(file);
  ASSERT_EQ(file->Lock(platform::LockKind::kExclusive, {}), platform::kNoError);
  EXPECT_EQ(injected.ofd_tries, 1);
  EXPECT_EQ(injected.classic_tries, 1);
  EXPECT_TRUE(OtherProcessIsLockedOut(user_file, F_RDLCK));
  ASSERT_EQ(file->Lock(platform::LockKind::kShared, {}), platform::kNoError);
  EXPECT_TRUE(OtherProcessIsLockedOut(user_file, F_WRLCK));
  EXPECT_FALSE(OtherProcessIsLockedOut(user_file, F_RDLCK));
  ASSERT_EQ(file->Unlock(), platform::kNoError);
  EXPECT_FALSE(OtherProcessIsLockedOut(user_file, F_WRLCK));
  // Once refused, the file's locks stay classic: no second OFD try.
  EXPECT_EQ(injected.ofd_tries, 1);
}

TEST_F(PosixFailuresTest, NoLocksAvailableFailsAtOnceWithItsReason) {
  injected.lock_error = ENOLCK;  // an NFS lock manager out of reach
  std::unique_ptr<platform::File> file = OpenOrFail(files_, "BBS\\USER.LST");
  ASSERT_TRUE(file);
  int asked = 0;
  EXPECT_EQ(file->Lock(platform::LockKind::kExclusive, {60'000, [&] { return ++asked > 100; }}),
            platform::kLockViolation);
  EXPECT_EQ(asked, 0) << "no wait mends ENOLCK";
  EXPECT_EQ(files_.LastFailure(), "No locks available");
}

TEST_F(PosixFailuresTest, InterruptedReadsAndShortWritesGoOn) {
  const std::string record(585, 'r');
  std::unique_ptr<platform::File> file = OpenOrFail(files_, "BBS\\SCORES.DAT");
  ASSERT_TRUE(file);
  injected.largest_write = 100;
  std::size_t put = 0;
  EXPECT_EQ(file->Write(Span(record), put), platform::kNoError);
  EXPECT_EQ(put, record.size());
  EXPECT_EQ(temp_.Read("bbs/scores.dat"), record);

  ASSERT_EQ(file->Seek(0), platform::kNoError);
  injected.read_interrupts = 3;
  std::uint8_t buffer[16];
  std::size_t got = 0;
  EXPECT_EQ(file->Read(buffer, got), platform::kNoError);
  EXPECT_EQ(got, sizeof buffer);
  EXPECT_EQ(injected.read_interrupts, 0);
}

TEST_F(PosixFailuresTest, FullDiskPartWayThroughAWriteSaysHowFarItGot) {
  const std::string record(585, 'n');
  std::unique_ptr<platform::File> file = OpenOrFail(files_, "BBS\\SCORES.DAT");
  ASSERT_TRUE(file);
  injected.largest_write = 100;
  injected.write_room = 250;
  std::size_t put = 0;
  EXPECT_EQ(file->Write(Span(record), put), platform::kDiskWriteError);
  EXPECT_EQ(put, 250u);
  EXPECT_EQ(files_.LastFailure(), "No space left on device");
  EXPECT_EQ(temp_.Read("bbs/scores.dat").substr(0, 250), record.substr(0, 250));
}

TEST_F(PosixFailuresTest, FailedFlushIsAWriteErrorWithItsReason) {
  std::unique_ptr<platform::File> file = OpenOrFail(files_, "BBS\\SCORES.DAT");
  ASSERT_TRUE(file);
  injected.fsync_error = EIO;
  EXPECT_EQ(file->Sync(), platform::kDiskWriteError);
  EXPECT_EQ(files_.LastFailure(), "Input/output error");
}

TEST_F(PosixFileSystemTest, CutsFilesAndSeesThemRemoved) {
  const std::string before = temp_.Read("bbs/scores.dat");
  std::unique_ptr<platform::File> file = OpenOrFail(files_, "BBS\\SCORES.DAT");
  ASSERT_TRUE(file);
  ASSERT_EQ(file->Truncate(2), platform::kNoError);
  EXPECT_EQ(temp_.Read("bbs/scores.dat"), before.substr(0, 2));
  bool removed = true;
  ASSERT_EQ(file->Removed(removed), platform::kNoError);
  EXPECT_FALSE(removed);
  ASSERT_EQ(files_.Remove("bbs\\SCORES.DAT"), platform::kNoError);
  ASSERT_EQ(file->Removed(removed), platform::kNoError);
  EXPECT_TRUE(removed);
  EXPECT_EQ(files_.Remove("bbs\\SCORES.DAT"), platform::kFileNotFound);
  // Another file renamed over it, as tools save: a name, but not its own.
  std::unique_ptr<platform::File> user_file = OpenOrFail(files_, "BBS\\USER.LST");
  ASSERT_TRUE(user_file);
  temp_.Write("bbs/new.lst", "x");
  fs::rename(root_path_ / "bbs/new.lst", root_path_ / "bbs/user.lst");
  ASSERT_EQ(user_file->Removed(removed), platform::kNoError);
  EXPECT_TRUE(removed);
}

// Logs and journals are opened to append without ever waiting: a FIFO
// nobody reads is refused at once, and so is anything but a file or FIFO.
TEST_F(PosixFileSystemTest, AppendsOnlyToFilesAndFifosWithoutWaiting) {
  const fs::path fifo = root_path_ / "log.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::unique_ptr<platform::File> file;
  EXPECT_EQ(files_.Open("log.fifo", FileAccess::kAppendCreate, file), platform::kAccessDenied);
  EXPECT_EQ(files_.LastFailure(), "a FIFO that nobody reads");
  EXPECT_EQ(files_.Open("C:\\dev\\null", FileAccess::kAppendCreate, file), platform::kAccessDenied);
  EXPECT_EQ(files_.LastFailure(), "not a plain file or FIFO");

  platform::UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
  ASSERT_TRUE(reader.IsOpen());
  ASSERT_EQ(files_.Open("log.fifo", FileAccess::kAppendCreate, file), platform::kNoError);
  // A full FIFO refuses the write rather than hold it.
  const std::string line(4096, 'x');
  platform::DosError error = platform::kNoError;
  for (int i = 0; i < 1000 && error == platform::kNoError; ++i) {
    std::size_t put = 0;
    error = file->Write(Span(line), put);
  }
  EXPECT_NE(error, platform::kNoError);
  EXPECT_EQ(files_.LastFailure(), platform::ErrorText(EAGAIN));
  EXPECT_EQ(files_.Open("BBS\\NEW.LOG", FileAccess::kAppendCreate, file), platform::kNoError);
}

TEST_F(PosixFileSystemTest, RootIsDriveAndBackslash) {
  ASSERT_EQ(files_.ChangeDirectory("\\"), platform::kNoError);
  std::string now;
  EXPECT_EQ(files_.GetCurrentDirectory(now), platform::kNoError);
  EXPECT_EQ(now, "C:\\");
  EXPECT_EQ(fs::current_path(), fs::path("/"));
}

}  // namespace
