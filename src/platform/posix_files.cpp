#include "platform/posix_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <utility>

#include "platform/posix_calls.h"
#include "platform/posix_errors.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

MissingPart WhatIsMissing(const ResolvedName& resolved) {
  return resolved.DirectoryMissing() ? MissingPart::kDirectoryOnTheWay
                                     : MissingPart::kLastComponent;
}

// The host would cut such a path at the NUL and find some other entry.
bool HasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

class PosixFile final : public File {
 public:
  PosixFile(UniqueFd fd, FileAccess access) : fd_(std::move(fd)), access_(access) {}

  DosError Read(std::span<std::uint8_t> buf, std::size_t& got) override {
    got = 0;
    if (!fd_.IsOpen()) return kInvalidHandle;
    const FdTransfer read = ReadSome(fd_.fd(), buf);
    got = read.bytes;
    return DosErrorFromErrno(read.error, FileOperation::kRead);
  }

  DosError Write(std::span<const std::uint8_t> buf, std::size_t& put) override {
    put = 0;
    if (!fd_.IsOpen()) return kInvalidHandle;
    // The host would say EBADF; DOS said access denied.
    if (access_ == FileAccess::kReadOnly) return kAccessDenied;
    const FdTransfer written = WriteAll(fd_.fd(), buf);
    put = written.bytes;
    if (written.error != 0) last_failure_ = ErrorText(written.error);
    return DosErrorFromErrno(written.error, FileOperation::kWrite);
  }

  DosError Seek(std::uint64_t offset) override {
    if (!fd_.IsOpen()) return kInvalidHandle;
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return DosErrorFromErrno(EOVERFLOW, FileOperation::kSeek);
    }
    if (::lseek(fd_.fd(), static_cast<off_t>(offset), SEEK_SET) < 0) {
      return DosErrorFromErrno(errno, FileOperation::kSeek);
    }
    return kNoError;
  }

  DosError Sync() override {
    if (!fd_.IsOpen()) return kInvalidHandle;
    int result;
    do {
      result = ::fsync(fd_.fd());
    } while (result != 0 && errno == EINTR);
    // A device or pipe opened as a file has nothing to force to a disk.
    if (result != 0 && errno != EINVAL && errno != EROFS) {
      return DosErrorFromErrno(errno, FileOperation::kSync);
    }
    return kNoError;
  }

  DosError Close() override {
    if (!fd_.IsOpen()) return kInvalidHandle;
    return DosErrorFromErrno(fd_.Close(), FileOperation::kClose);
  }

  DosError Lock(LockKind kind) override {
    return SetLock(kind == LockKind::kShared ? F_RDLCK : F_WRLCK);
  }

  DosError Unlock() override { return SetLock(F_UNLCK); }

  std::string LastFailure() const override { return last_failure_; }

  DosError Size(std::uint64_t& bytes) override {
    bytes = 0;
    if (!fd_.IsOpen()) return kInvalidHandle;
    struct stat info;
    if (::fstat(fd_.fd(), &info) != 0) return DosErrorFromErrno(errno, FileOperation::kRead);
    bytes = static_cast<std::uint64_t>(info.st_size);
    return kNoError;
  }

 private:
  DosError SetLock(short type) {
    if (!fd_.IsOpen()) return kInvalidHandle;
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;  // start 0, length 0: the whole file, however it grows
    // A hangup signal interrupts the wait; the lock is still wanted, since
    // the save that takes it is what the hangup is for.
    while (::fcntl(fd_.fd(), F_OFD_SETLKW, &lock) != 0) {
      if (errno != EINTR) return errno == ENOLCK ? kLockViolation : DosErrorFromErrno(errno, FileOperation::kLock);
    }
    return kNoError;
  }

  UniqueFd fd_;
  FileAccess access_;
  std::string last_failure_;
};

// Whether an entry found by a find counts under the attribute mask. An entry
// that cannot be stat'ed (a dangling link) cannot be opened either.
bool EntryCounts(const std::string& host_path, bool directories_count) {
  struct stat info;
  if (::stat(host_path.c_str(), &info) != 0) return false;
  return directories_count || !S_ISDIR(info.st_mode);
}

}  // namespace

bool PosixDirectoryReader::Exists(const std::string& host_path) {
  struct stat info;
  return ::lstat(host_path.c_str(), &info) == 0;
}

bool PosixDirectoryReader::List(const std::string& host_directory,
                                std::vector<std::string>& names) {
  DIR* dir = ::opendir(host_directory.empty() ? "." : host_directory.c_str());
  if (dir == nullptr) return false;
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return true;
}

DosError PosixFileSystem::Fail(int error_number, FileOperation operation, MissingPart missing) {
  last_failure_ = ErrorText(error_number);
  return DosErrorFromErrno(error_number, operation, missing);
}

DosError PosixFileSystem::Open(std::string_view name, FileAccess access, std::unique_ptr<File>& file,
                               NameRules rules) {
  file.reset();
  if (name.empty()) return Fail(ENOENT, FileOperation::kOpen);
  PosixDirectoryReader disk;
  const ResolvedName resolved = ResolveDosName(ParseName(name, rules), disk);
  const MissingPart missing = WhatIsMissing(resolved);
  if (HasNul(resolved.host_path)) return Fail(ENOENT, FileOperation::kOpen, missing);

  int flags = (access == FileAccess::kReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY;
  if (access == FileAccess::kReadWriteCreate) flags |= O_CREAT;
  if (access == FileAccess::kAppendCreate) flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY;
  int fd;
  do {
    fd = ::open(resolved.host_path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(errno, FileOperation::kOpen, missing);
  UniqueFd owner(fd);

  // Linux opens a directory read-only without complaint; DOS refused.
  struct stat info;
  if (::fstat(owner.fd(), &info) != 0) return Fail(errno, FileOperation::kOpen);
  if (S_ISDIR(info.st_mode)) return Fail(EISDIR, FileOperation::kOpen);
  file = std::make_unique<PosixFile>(std::move(owner), access);
  return kNoError;
}

std::string PosixFileSystem::HostPath(std::string_view name) {
  PosixDirectoryReader disk;
  const DosName parsed = ParseDosName(name);
  std::string path = ResolveDosName(parsed, disk).host_path;
  if (parsed.from_root) return path;
  std::string current;
  if (GetCurrentDirectory(current) != kNoError) return path;
  std::string host = "/";
  for (const char c : std::string_view(current).substr(3)) host += c == '\\' ? '/' : c;
  if (path == ".") return host;
  if (path.starts_with("./")) path.erase(0, 2);
  return JoinHostPath(host, path);
}

DosError PosixFileSystem::GetCurrentDirectory(std::string& path) {
  std::string cwd(256, '\0');
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return Fail(errno, FileOperation::kCurrentDirectory);
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(std::strlen(cwd.c_str()));
  path = "C:";
  for (const char c : cwd) path += c == '/' ? '\\' : c;
  return kNoError;
}

DosError PosixFileSystem::ChangeDirectory(std::string_view name, NameRules rules) {
  if (name.empty()) return kNoError;
  PosixDirectoryReader disk;
  const ResolvedName resolved = ResolveDosName(ParseName(name, rules), disk);
  if (HasNul(resolved.host_path)) return Fail(ENOENT, FileOperation::kChangeDirectory);
  if (::chdir(resolved.host_path.c_str()) != 0) {
    return Fail(errno, FileOperation::kChangeDirectory, WhatIsMissing(resolved));
  }
  return kNoError;
}

bool PosixFileSystem::FindFirst(std::string_view name, std::uint8_t attribute_mask, NameRules rules) {
  DosName parsed = ParseName(name, rules);
  if (parsed.components.empty()) return false;
  const bool directories_count = (attribute_mask & kDirectoryAttribute) != 0;
  PosixDirectoryReader disk;
  // A Linux path is no pattern: that entry or none.
  if (rules == NameRules::kHost) {
    const ResolvedName whole = ResolveDosName(parsed, disk);
    return whole.AllFound() && !HasNul(whole.host_path) && EntryCounts(whole.host_path, directories_count);
  }
  const std::string pattern = std::move(parsed.components.back());
  parsed.components.pop_back();
  const ResolvedName dir = ResolveDosName(parsed, disk);
  if (!dir.AllFound() || HasNul(dir.host_path) || HasNul(pattern)) return false;

  std::vector<std::string> names;
  if (!disk.List(dir.host_path, names)) {
    // A directory one may enter but not list still answers for a plain name.
    return !HasDosWildcards(pattern) &&
           EntryCounts(JoinHostPath(dir.host_path, pattern), directories_count);
  }
  // DOS had no "." and ".." in the root directory.
  const bool root = dir.host_path == "/";
  for (const std::string& entry : names) {
    if (root && (entry == "." || entry == "..")) continue;
    if (!MatchesDosPattern(pattern, entry)) continue;
    if (EntryCounts(JoinHostPath(dir.host_path, entry), directories_count)) return true;
  }
  return false;
}

}  // namespace platform
