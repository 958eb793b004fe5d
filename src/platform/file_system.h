// The file services the door needs, behind one interface: open, read, write,
// seek, sync and close of files; the current directory; find-first. Names are
// DOS names (either slash separates, a drive letter means the root, letter case
// is matched loosely); how they map to the host is the implementation's affair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace platform {

enum class LockKind { kShared, kExclusive };

// How long a lock may wait for another holder to let go. Locks are taken by
// trying again and again, never by a wait in the kernel, so that the wait
// has an end and can be cut short.
struct LockWait {
  int limit_milliseconds = 0;  // 0: one try
  // Asked between tries: true ends the wait at once (the call is over).
  // Unset: the wait runs its length.
  std::function<bool()> give_up;
};

// The pause after a failed try, the first being try 0: short at first, as a
// door's save holds its lock for milliseconds, then a tenth of a second.
inline int LockRetryDelay(int tries) {
  constexpr int kDelays[] = {1, 2, 5, 10, 20, 50};
  return tries < static_cast<int>(std::size(kDelays)) ? kDelays[tries] : 100;
}

// The host's words for a lock another program kept for the whole wait (0:
// a wait cut short, or none).
inline std::string LockedOutReason(int waited_milliseconds) {
  const int seconds = (waited_milliseconds + 999) / 1000;
  if (seconds == 0) return "locked by another program";
  return "still locked by another program after " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

class File {
 public:
  virtual ~File() = default;
  // Reads up to buf.size() bytes at the current position; got is 0 at the end.
  virtual DosError Read(std::span<std::uint8_t> buf, std::size_t& got) = 0;
  // Writes all of buf at the current position unless an error stops it.
  virtual DosError Write(std::span<const std::uint8_t> buf, std::size_t& put) = 0;
  // Absolute; past the end is allowed, and a write there leaves zeros between.
  virtual DosError Seek(std::uint64_t offset) = 0;
  // Forces written bytes to the disk.
  virtual DosError Sync() = 0;
  // The file is closed even when this reports an error; every call after it
  // gives kInvalidHandle.
  virtual DosError Close() = 0;
  // An advisory lock on the whole file, as other programs take it with fcntl:
  // while another holder's lock conflicts it tries again for as long as wait
  // allows, then fails with kLockViolation (also the error when the system
  // has no lock to give). Held until Unlock or Close; taking another kind
  // replaces it, and a failed try leaves none.
  virtual DosError Lock(LockKind kind, const LockWait& wait) = 0;
  virtual DosError Unlock() = 0;
  // The file's length now.
  virtual DosError Size(std::uint64_t& bytes) = 0;
  // Cuts the file to length bytes (or makes it that long, with zeros).
  virtual DosError Truncate(std::uint64_t length) = 0;
  // The file has lost its name since it was opened: it was removed, or
  // another file was renamed over it.
  virtual DosError Removed(bool& removed) = 0;
};

// How a name is read. Names the sysop gives on the command line are Linux
// paths and mean exactly what they say; names in the door's files and the
// board's drop files are DOS names.
enum class NameRules {
  kDos,         // a DOS name, as above
  kHost,        // a Linux path, used exactly as written
  kNameInHost,  // a DOS name (the last component) in a directory given as a Linux path
};

// kReadWriteCreate makes a missing file (empty) but never truncates one.
// kAppendCreate does too, and every write goes to the end of the file as one
// write, whatever others append meanwhile; it is for logs and journals, so
// the open never waits (a FIFO without a reader is refused), writes never
// wait for room, and anything but a plain file or a FIFO is refused.
// kReadAppendCreate is the same for a plain file that is read too (a
// journal): it may be locked shared, which a write-only file cannot be.
enum class FileAccess { kReadOnly, kReadWrite, kReadWriteCreate, kAppendCreate, kReadAppendCreate };

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Creates a file only with kReadWriteCreate or an append access. A directory is kAccessDenied; a
  // missing last component kFileNotFound, a missing directory before it
  // kPathNotFound.
  virtual DosError Open(std::string_view name, FileAccess access, std::unique_ptr<File>& file, NameRules rules) = 0;
  DosError Open(std::string_view name, FileAccess access, std::unique_ptr<File>& file) {
    return Open(name, access, file, NameRules::kDos);
  }
  // The current directory as drive letter, colon, backslash and path.
  virtual DosError GetCurrentDirectory(std::string& path) = 0;
  // An empty name changes nothing and succeeds.
  virtual DosError ChangeDirectory(std::string_view name, NameRules rules) = 0;
  DosError ChangeDirectory(std::string_view name) { return ChangeDirectory(name, NameRules::kDos); }
  // Removes a file; files still open on it keep it until they close.
  virtual DosError Remove(std::string_view name, NameRules rules) = 0;
  DosError Remove(std::string_view name) { return Remove(name, NameRules::kDos); }
  // True when an entry matches name, whose last component may hold the
  // wildcards * and ? (not under kHost, where it is exact too). Plain files
  // always count, directories only with the directory bit (0x10) in the
  // mask; 63 lets every kind count.
  virtual bool FindFirst(std::string_view name, std::uint8_t attribute_mask, NameRules rules) = 0;
  bool FindFirst(std::string_view name, std::uint8_t attribute_mask) {
    return FindFirst(name, attribute_mask, NameRules::kDos);
  }

  // For messages to the sysop: the absolute host path that name, read by
  // rules, stands for now, and the host's own words for the last failure of
  // any call here or on a file opened here ("Permission denied", "No space
  // left on device").
  virtual std::string HostPath(std::string_view name, NameRules rules) = 0;
  std::string HostPath(std::string_view name) { return HostPath(name, NameRules::kDos); }
  virtual std::string LastFailure() = 0;
};

}  // namespace platform
