#include "platform/posix_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/posix_calls.h"
#include "platform/posix_errors.h"
#include "platform/posix_signals.h"
#include "platform/system_calls.h"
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
  PosixFile(UniqueFd fd, FileAccess access, PosixFileSystem& files, std::string host_path)
      : fd_(std::move(fd)), access_(access), files_(files), host_path_(std::move(host_path)) {}

  DosError Read(std::span<std::uint8_t> buf, std::size_t& got) override {
    got = 0;
    if (!fd_.IsOpen()) return Refused(kInvalidHandle);
    const FdTransfer read = ReadSome(fd_.fd(), buf);
    got = read.bytes;
    return Failed(read.error, FileOperation::kRead);
  }

  DosError Write(std::span<const std::uint8_t> buf, std::size_t& put) override {
    put = 0;
    if (!fd_.IsOpen()) return Refused(kInvalidHandle);
    if (access_ == FileAccess::kReadOnly) return Refused(kAccessDenied);
    // A short write goes on from where it stopped; only an error ends it.
    const FdTransfer written = WriteAll(fd_.fd(), buf);
    put = written.bytes;
    return Failed(written.error, FileOperation::kWrite);
  }

  DosError Seek(std::uint64_t offset) override {
    if (!fd_.IsOpen()) return Refused(kInvalidHandle);
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return Failed(EOVERFLOW, FileOperation::kSeek);
    }
    if (Sys().lseek(fd_.fd(), static_cast<off_t>(offset), SEEK_SET) < 0) return Failed(errno, FileOperation::kSeek);
    return kNoError;
  }

  DosError Sync() override {
    if (!fd_.IsOpen()) return Refused(kInvalidHandle);
    int result;
    do {
      result = Sys().fsync(fd_.fd());
    } while (result != 0 && errno == EINTR);
    // A device or pipe opened as a file has nothing to force to a disk.
    if (result != 0 && errno != EINVAL && errno != EROFS) return Failed(errno, FileOperation::kSync);
    return kNoError;
  }

  DosError Close() override {
    if (!fd_.IsOpen()) return Refused(kInvalidHandle);
    return Failed(fd_.Close(), FileOperation::kClose);
  }

  DosError Lock(LockKind kind, const LockWait& wait) override {
    if (!fd_.IsOpen()) return Refused(kInvalidHandle);
    const short type = kind == LockKind::kShared ? F_RDLCK : F_WRLCK;
    const std::int64_t deadline = MonotonicMilliseconds() + wait.limit_milliseconds;
    for (int tries = 0;; ++tries) {
      const int error = TryLock(type);
      if (error == 0) return kNoError;
      // A refusal that waiting cannot mend: ENOLCK (an NFS lock manager
      // out of reach), EBADF, EDEADLK.
      if (error != EAGAIN && error != EACCES) return Failed(error, FileOperation::kLock);
      const std::int64_t left = deadline - MonotonicMilliseconds();
      const bool given_up = wait.give_up && wait.give_up();
      if (given_up || left <= 0) {
        files_.NoteFailure(LockedOutReason(given_up ? 0 : wait.limit_milliseconds));
        return kLockViolation;
      }
      PauseForSignal(static_cast<int>(std::min<std::int64_t>(LockRetryDelay(tries), left)));
    }
  }

  DosError Unlock() override {
    if (!fd_.IsOpen()) return Refused(kInvalidHandle);
    return Failed(TryLock(F_UNLCK), FileOperation::kLock);
  }


  DosError Size(std::uint64_t& bytes) override {
    bytes = 0;
    if (!fd_.IsOpen()) return Refused(kInvalidHandle);
    struct stat info;
    if (Sys().fstat(fd_.fd(), &info) != 0) return Failed(errno, FileOperation::kRead);
    bytes = static_cast<std::uint64_t>(info.st_size);
    return kNoError;
  }

  DosError Truncate(std::uint64_t length) override {
    if (!fd_.IsOpen()) return Refused(kInvalidHandle);
    if (access_ == FileAccess::kReadOnly) return Refused(kAccessDenied);
    if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return Failed(EFBIG, FileOperation::kWrite);
    }
    int result;
    do {
      result = Sys().ftruncate(fd_.fd(), static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    return result == 0 ? kNoError : Failed(errno, FileOperation::kWrite);
  }

  DosError Removed(bool& removed) override {
    removed = false;
    if (!fd_.IsOpen()) return Refused(kInvalidHandle);
    struct stat mine;
    if (Sys().fstat(fd_.fd(), &mine) != 0) return Failed(errno, FileOperation::kRead);
    // No name left, or its name now another file's: one renamed over it,
    // or a new one after a removal (NFS keeps a removed open file under a
    // hidden name of its own, so the count of names alone does not tell).
    struct stat named;
    if (Sys().stat(host_path_.c_str(), &named) != 0) {
      if (errno != ENOENT) return Failed(errno, FileOperation::kRead);
      removed = true;
      return kNoError;
    }
    removed = mine.st_nlink == 0 || mine.st_dev != named.st_dev || mine.st_ino != named.st_ino;
    return kNoError;
  }

 private:
  DosError Failed(int error, FileOperation operation) {
    if (error == 0) return kNoError;
    files_.NoteFailure(ErrorText(error));
    return DosErrorFromErrno(error, operation);
  }
  // A call the descriptor cannot take: it is closed, or it was opened for
  // reading only. The words are the host's for it (EBADF), so an earlier
  // failure's reason is never given for this one; the DOS error is as given.
  DosError Refused(DosError error) {
    files_.NoteFailure(ErrorText(EBADF));
    return error;
  }

  // One try, never a wait in the kernel. Open-file-description locks where
  // the kernel and the file system have them; classic ones where they are
  // refused with EINVAL (before Linux 3.15, some network file systems).
  // Classic locks end with the first close of any descriptor of the file
  // in this process, which does no harm as the program holds one at a time.
  int TryLock(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;  // start 0, length 0: the whole file, however it grows
    // A try never waits, so a signal during one says nothing of the lock.
    const auto try_once = [&](int command) {
      int result;
      do {
        result = Sys().lock(fd_.fd(), command, &lock);
      } while (result != 0 && errno == EINTR);
      return result == 0 ? 0 : errno;
    };
    if (!classic_locks_) {
      const int error = try_once(F_OFD_SETLK);
      if (error != EINVAL) return error;
      classic_locks_ = true;
    }
    return try_once(F_SETLK);
  }

  // Sleeps between two tries of a lock, waking early for a signal, so a
  // hangup during a wait that it ends is acted on at once. The wake-up pipe
  // is drained here: the signals' flags stay set for whoever looks next.
  static void PauseForSignal(int milliseconds) {
    const int wake = SignalWakeFd();
    pollfd entry{wake, POLLIN, 0};
    int ready = 0;
    Poll(std::span(&entry, wake >= 0 ? 1 : 0), milliseconds, ready);
    if (ready > 0) DrainSignalWake();
  }

  UniqueFd fd_;
  FileAccess access_;
  PosixFileSystem& files_;
  std::string host_path_;  // as opened
  bool classic_locks_ = false;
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
  const bool appends = access == FileAccess::kAppendCreate || access == FileAccess::kReadAppendCreate;
  if (access == FileAccess::kAppendCreate) flags = O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (access == FileAccess::kReadAppendCreate) flags = O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int fd;
  do {
    fd = Sys().open(resolved.host_path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    const DosError dos_error = Fail(error, FileOperation::kOpen, missing);
    if (appends && error == ENXIO) last_failure_ = "a FIFO that nobody reads";
    return dos_error;
  }
  UniqueFd owner(fd);

  struct stat info;
  if (Sys().fstat(owner.fd(), &info) != 0) return Fail(errno, FileOperation::kOpen);
  // Linux opens a directory read-only without complaint; DOS refused.
  if (S_ISDIR(info.st_mode)) return Fail(EISDIR, FileOperation::kOpen);
  // A device or socket as a log could hold or swallow every line; one that
  // is read too is a journal, and only ever a plain file.
  const bool fifo_allowed = access == FileAccess::kAppendCreate;
  if (appends && !S_ISREG(info.st_mode) && !(fifo_allowed && S_ISFIFO(info.st_mode))) {
    last_failure_ = fifo_allowed ? "not a plain file or FIFO" : "not a plain file";
    return kAccessDenied;
  }
  file = std::make_unique<PosixFile>(std::move(owner), access, *this, resolved.host_path);
  return kNoError;
}

DosError PosixFileSystem::Remove(std::string_view name, NameRules rules) {
  PosixDirectoryReader disk;
  const ResolvedName resolved = ResolveDosName(ParseName(name, rules), disk);
  if (name.empty() || HasNul(resolved.host_path)) return Fail(ENOENT, FileOperation::kOpen);
  if (Sys().unlink(resolved.host_path.c_str()) != 0) return Fail(errno, FileOperation::kOpen, WhatIsMissing(resolved));
  return kNoError;
}

std::string PosixFileSystem::HostPath(std::string_view name, NameRules rules) {
  PosixDirectoryReader disk;
  const DosName parsed = ParseName(name, rules);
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
  while (Sys().getcwd(cwd.data(), cwd.size()) == nullptr) {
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
  if (Sys().chdir(resolved.host_path.c_str()) != 0) {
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
