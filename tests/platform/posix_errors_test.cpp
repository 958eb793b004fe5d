// What the sysop is told when a system call of the real file services fails:
// the number the run-time error report shows, which caskro(1) explains, and
// the system's reason. The calls fail on demand, through the platform's
// table of system calls: each fails once when armed.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "platform/posix_files.h"
#include "platform/system_calls.h"
#include "support/posix_test_io.h"
#include "support/temp_dir.h"

namespace {

// The call to fail, with what, and how many times more.
const char* armed_call = nullptr;
int armed_error = 0;
int armed_times = 0;

bool Fails(const char* call) {
  if (armed_times == 0 || armed_call == nullptr || strcmp(armed_call, call) != 0) return false;
  --armed_times;
  errno = armed_error;
  return true;
}

bool IsLockCommand(int command) {
  return command == F_OFD_SETLKW || command == F_OFD_SETLK || command == F_SETLKW || command == F_SETLK;
}

}  // namespace

namespace {

// The table's entries, each failing once when armed, else the host's call.
int FailingOpen(const char* path, int flags, mode_t mode) {
  return Fails("open") ? -1 : platform::HostSystemCalls().open(path, flags, mode);
}
ssize_t FailingRead(int fd, void* buffer, std::size_t size) {
  return Fails("read") ? -1 : platform::HostSystemCalls().read(fd, buffer, size);
}
ssize_t FailingWrite(int fd, const void* buffer, std::size_t size) {
  return Fails("write") ? -1 : platform::HostSystemCalls().write(fd, buffer, size);
}
off_t FailingLseek(int fd, off_t offset, int whence) {
  return Fails("lseek") ? -1 : platform::HostSystemCalls().lseek(fd, offset, whence);
}
int FailingFsync(int fd) { return Fails("fsync") ? -1 : platform::HostSystemCalls().fsync(fd); }
// The descriptor is gone even when close fails, as Linux has it.
int FailingClose(int fd) {
  const int result = platform::HostSystemCalls().close(fd);
  return Fails("close") ? -1 : result;
}
int FailingLock(int fd, int command, struct flock* lock) {
  return IsLockCommand(command) && Fails("fcntl") ? -1 : platform::HostSystemCalls().lock(fd, command, lock);
}
int FailingFstat(int fd, struct stat* info) {
  return Fails("fstat") ? -1 : platform::HostSystemCalls().fstat(fd, info);
}
int FailingChdir(const char* path) { return Fails("chdir") ? -1 : platform::HostSystemCalls().chdir(path); }
char* FailingGetcwd(char* buffer, std::size_t size) {
  return Fails("getcwd") ? nullptr : platform::HostSystemCalls().getcwd(buffer, size);
}

void InstallFailingCalls(testing_support::ScopedSystemCalls& calls) {
  calls->open = FailingOpen;
  calls->read = FailingRead;
  calls->write = FailingWrite;
  calls->lseek = FailingLseek;
  calls->fsync = FailingFsync;
  calls->close = FailingClose;
  calls->lock = FailingLock;
  calls->fstat = FailingFstat;
  calls->chdir = FailingChdir;
  calls->getcwd = FailingGetcwd;
}

}  // namespace

namespace {

namespace fs = std::filesystem;
using platform::FileAccess;

// The run-time errors as caskro(1) explains them to the sysop: "2 file not
// found, 3 path not found, ...", meaning to number.
std::map<std::string, int> ManualErrorNumbers() {
  std::ifstream in(fs::path(CASKRO_SOURCE_DIR) / "man/caskro.1");
  std::stringstream text;
  text << in.rdbuf();
  std::string all = text.str();
  const std::size_t start = all.find("numbered for what failed: ");
  const std::size_t end = all.find("\n.El", start);
  if (start == std::string::npos || end == std::string::npos) return {};
  std::string list = all.substr(start, end - start);
  std::replace(list.begin(), list.end(), '\n', ' ');
  std::map<std::string, int> numbers;
  const std::regex entry(R"((?:: |, )([0-9]+) ([a-z][a-z ]*[a-z]))");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), entry); it != std::sregex_iterator(); ++it) {
    numbers[(*it)[2].str()] = std::stoi((*it)[1].str());
  }
  // A number with an entry of its own: ".It 33", then "A lock violation: ...".
  const std::regex own(R"(\n\.It ([0-9]+)\nAn? ([a-z][a-z ]*[a-z]):)");
  for (auto it = std::sregex_iterator(all.begin(), all.end(), own); it != std::sregex_iterator(); ++it) {
    numbers[(*it)[2].str()] = std::stoi((*it)[1].str());
  }
  return numbers;
}

// DOS's numbers for failures the manual does not list, as none of them should
// reach a sysop from a door that works: a handle used after its close, no
// memory, and an open the file system refuses outright.
const std::map<std::string, int> kUnlisted = {{"invalid handle", 6}, {"not enough memory", 8}, {"invalid access", 12}};

enum class Step { kOpen, kOpenToCreate, kEnterDirectory, kCurrentDirectory, kRead, kSeek, kWrite, kSync, kClose,
                  kLock, kSize };

struct Case {
  const char* call;
  int error;
  Step step;
  const char* told;  // the manual's words for the number; empty: no failure at all
};

// Every errno a door's files may meet, at the step that meets it.
const Case kCases[] = {
    {"open", ENOENT, Step::kOpen, "file not found"},
    {"open", ENOTDIR, Step::kOpen, "path not found"},
    {"open", ENAMETOOLONG, Step::kOpen, "path not found"},
    {"open", ELOOP, Step::kOpen, "path not found"},
    {"open", EMFILE, Step::kOpen, "too many open files"},
    {"open", ENFILE, Step::kOpenToCreate, "too many open files"},
    {"open", EACCES, Step::kOpen, "access denied"},
    {"open", EPERM, Step::kOpen, "access denied"},
    {"open", EROFS, Step::kOpenToCreate, "access denied"},
    {"open", ETXTBSY, Step::kOpen, "access denied"},
    {"open", EEXIST, Step::kOpenToCreate, "access denied"},
    {"open", EIO, Step::kOpen, "access denied"},
    {"open", ENXIO, Step::kOpen, "access denied"},
    {"open", EINVAL, Step::kOpen, "invalid access"},
    {"open", ENOMEM, Step::kOpen, "not enough memory"},
    {"open", EINTR, Step::kOpen, ""},  // a signal: tried again
    {"fstat", EIO, Step::kOpen, "access denied"},
    {"chdir", ENOENT, Step::kEnterDirectory, "path not found"},
    {"chdir", ENAMETOOLONG, Step::kEnterDirectory, "path not found"},
    {"chdir", EACCES, Step::kEnterDirectory, "access denied"},
    {"chdir", ENODEV, Step::kEnterDirectory, "access denied"},
    {"getcwd", ENOENT, Step::kCurrentDirectory, "path not found"},
    {"getcwd", EACCES, Step::kCurrentDirectory, "access denied"},
    {"read", EIO, Step::kRead, "disk read error"},
    {"read", EAGAIN, Step::kRead, "disk read error"},
    {"read", EISDIR, Step::kRead, "access denied"},
    {"read", ENOMEM, Step::kRead, "not enough memory"},
    {"read", EBADF, Step::kRead, "invalid handle"},
    {"lseek", EINVAL, Step::kSeek, "invalid access"},
    {"lseek", EOVERFLOW, Step::kSeek, "disk read error"},
    {"lseek", EBADF, Step::kSeek, "invalid handle"},
    {"write", EIO, Step::kWrite, "disk write error"},
    {"write", ENOSPC, Step::kWrite, "disk write error"},
    {"write", EDQUOT, Step::kWrite, "disk write error"},
    {"write", EFBIG, Step::kWrite, "disk write error"},
    {"write", EPIPE, Step::kWrite, "disk write error"},
    {"write", EPERM, Step::kWrite, "access denied"},
    {"fsync", EIO, Step::kSync, "disk write error"},
    {"fsync", ENOSPC, Step::kSync, "disk write error"},
    {"fsync", EINVAL, Step::kSync, ""},  // a device or a pipe: nothing to force to a disk
    {"fsync", EROFS, Step::kSync, ""},
    {"close", EIO, Step::kClose, "disk write error"},
    {"close", ENOSPC, Step::kClose, "disk write error"},
    {"fcntl", ENOLCK, Step::kLock, "lock violation"},
    {"fcntl", EDEADLK, Step::kLock, "lock violation"},
    {"fcntl", EINTR, Step::kLock, ""},  // a signal: the save still wants its lock
    {"fstat", EIO, Step::kSize, "disk read error"},
};

std::string Name(const Case& c) {
  const char* const steps[] = {"Open", "OpenToCreate", "EnterDirectory", "CurrentDirectory", "Read", "Seek",
                               "Write", "Sync", "Close", "Lock", "Size"};
  const char* name = strerrorname_np(c.error);
  return std::string(steps[static_cast<int>(c.step)]) + "_" + c.call + "_" +
         (name != nullptr ? name : std::to_string(c.error));
}

void PrintTo(const Case& c, std::ostream* out) { *out << Name(c); }

class SysopIsToldTest : public ::testing::TestWithParam<Case> {
 protected:
  SysopIsToldTest() : saved_cwd_(fs::current_path()) {
    temp_.Write("BBS/USER.LST", std::string(1170, 'u'));
    fs::current_path(temp_.path());
    InstallFailingCalls(calls_);
  }
  ~SysopIsToldTest() override {
    armed_times = 0;
    fs::current_path(saved_cwd_);
  }

  void Arm(const Case& c) {
    armed_call = c.call;
    armed_error = c.error;
    armed_times = 1;
  }

  // Does the step with its call failing once; returns what the file services say.
  platform::DosError FailedStep(const Case& c) {
    std::unique_ptr<platform::File> file;
    std::uint8_t byte = 'x';
    std::size_t count = 0;
    std::string path;
    std::uint64_t size = 0;
    switch (c.step) {
      case Step::kOpen:
        Arm(c);
        return files_.Open("BBS\\USER.LST", FileAccess::kReadOnly, file);
      case Step::kOpenToCreate:
        Arm(c);
        return files_.Open("BBS\\NEW.LST", FileAccess::kReadWriteCreate, file);
      case Step::kEnterDirectory:
        Arm(c);
        return files_.ChangeDirectory("BBS");
      case Step::kCurrentDirectory:
        Arm(c);
        return files_.GetCurrentDirectory(path);
      default:
        break;
    }
    EXPECT_EQ(files_.Open("BBS\\USER.LST", FileAccess::kReadWrite, file), platform::kNoError);
    if (!file) return platform::kNoError;
    Arm(c);
    switch (c.step) {
      case Step::kRead:
        return file->Read({&byte, 1}, count);
      case Step::kSeek:
        return file->Seek(585);
      case Step::kWrite:
        return file->Write({&byte, 1}, count);
      case Step::kSync:
        return file->Sync();
      case Step::kClose:
        return file->Close();
      case Step::kLock:
        return file->Lock(platform::LockKind::kExclusive, {});
      case Step::kSize:
        return file->Size(size);
      default:
        return platform::kNoError;
    }
  }

  const fs::path saved_cwd_;
  testing_support::TempDir temp_;
  platform::PosixFileSystem files_;
  testing_support::ScopedSystemCalls calls_;
};

TEST_P(SysopIsToldTest, TheNumberTheManualExplainsAndTheSystemsReason) {
  const Case& c = GetParam();
  static const std::map<std::string, int> manual = ManualErrorNumbers();
  ASSERT_FALSE(manual.empty()) << "caskro(1) lists no run-time errors";
  const std::string told = c.told;
  int expected = platform::kNoError;
  if (!told.empty()) {
    // An entry may say more: "100 disk read error or the caller not in the user file".
    const auto listed = std::find_if(manual.begin(), manual.end(), [&](const auto& entry) {
      return entry.first == told || entry.first.starts_with(told + " or ");
    });
    const auto unlisted = kUnlisted.find(told);
    ASSERT_TRUE(listed != manual.end() || unlisted != kUnlisted.end()) << "caskro(1) has no \"" << told << "\"";
    expected = listed != manual.end() ? listed->second : unlisted->second;
  }

  const platform::DosError error = FailedStep(c);
  EXPECT_EQ(armed_times, 0) << "the step never made the call";
  EXPECT_EQ(error, expected) << "told " << error << " for \"" << told << "\"";
  const bool file_system_step = c.step == Step::kOpen || c.step == Step::kOpenToCreate ||
                                c.step == Step::kEnterDirectory || c.step == Step::kCurrentDirectory;
  if (file_system_step && !told.empty()) {
    EXPECT_EQ(files_.LastFailure(), strerror(c.error));
  }
}

INSTANTIATE_TEST_SUITE_P(Errors, SysopIsToldTest, ::testing::ValuesIn(kCases), [](const auto& info) {
  return Name(info.param);
});

}  // namespace
