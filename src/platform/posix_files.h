// The file services on a POSIX host. DOS names go through dos_path (case
// resolved against the real directories on every call), errno through
// posix_errors.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_path.h"
#include "platform/file_system.h"
#include "platform/posix_errors.h"

namespace platform {

// The real disk for the case resolution: lstat and opendir/readdir.
class PosixDirectoryReader : public DirectoryReader {
 public:
  bool Exists(const std::string& host_path) override;
  bool List(const std::string& host_directory, std::vector<std::string>& names) override;
};

// Files are opened close-on-exec and never become the controlling tty; a
// created file gets mode 0666 less the umask, as boards' own tools make them.
// Locks are open-file-description locks: they conflict with fcntl and lockf
// locks of other programs, and two opens in one process exclude each other
// too. Where the system refuses them, classic fcntl locks stand in. A lock
// is only ever tried (F_OFD_SETLK), never waited for in the kernel: a wait
// is tries with pauses between that a signal cuts short. A File's
// operations after its Close() give 6 (invalid handle), as DOS did for a
// handle no longer open; "file not open" (103) is the runtime's own verdict
// about its file variables. The files opened here must not outlive it.
class PosixFileSystem : public FileSystem {
 public:
  using FileSystem::ChangeDirectory;
  using FileSystem::FindFirst;
  using FileSystem::Open;
  DosError Open(std::string_view name, FileAccess access, std::unique_ptr<File>& file, NameRules rules) override;
  DosError GetCurrentDirectory(std::string& path) override;
  using FileSystem::Remove;
  DosError ChangeDirectory(std::string_view name, NameRules rules) override;
  DosError Remove(std::string_view name, NameRules rules) override;
  bool FindFirst(std::string_view name, std::uint8_t attribute_mask, NameRules rules) override;
  std::string HostPath(std::string_view name, NameRules rules) override;
  using FileSystem::HostPath;
  std::string LastFailure() override { return last_failure_; }

  // For its files: the host's words for a failure of theirs.
  void NoteFailure(std::string why) { last_failure_ = std::move(why); }

 private:
  DosError Fail(int error_number, FileOperation operation, MissingPart missing = MissingPart::kLastComponent);

  std::string last_failure_;
};

}  // namespace platform
