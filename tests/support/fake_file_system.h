// An in-memory FileSystem for the tests of the layers above. Names follow the
// real rules (dos_path: either slash, drive letter, "." and "..", letter case
// matched loosely, an exact spelling first), and any call can be made to
// fail with a chosen DOS error. One thread cannot wait for a lock, so a lock
// that conflicts with one held fails with 33 (lock violation) at once.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_path.h"
#include "platform/file_system.h"

namespace testing_support {

enum class FakeFileCall { kRead, kWrite, kSync, kClose, kLock };

class FakeFile;

// The files opened from it must not outlive it.
class FakeFileSystem : public platform::FileSystem {
 public:
  FakeFileSystem();

  // Creates or replaces a file, and the directories on the way. The last
  // component is taken as written, so two case variants can be set up.
  void AddFile(std::string_view name, std::string_view bytes);
  void AddDirectory(std::string_view name);
  // What the file holds now; nullopt when it is missing or a directory.
  std::optional<std::string> Contents(std::string_view name) const;
  // Creates the directory when it is missing.
  void SetCurrentDirectory(std::string_view name);

  // Every open of name fails with error, whether the file exists or not.
  void FailOpen(std::string_view name, platform::DosError error);
  // The nth call (from 1) of that kind on any file fails with error.
  void FailCall(FakeFileCall call, int nth, platform::DosError error);
  // The same, counting the calls on the file name only.
  void FailCall(std::string_view name, FakeFileCall call, int nth, platform::DosError error);
  // Calls of that kind on open files, on all files or on name. A call on a
  // closed file gives 6 and is not counted. A failed Close closes anyway.
  int CallCount(FakeFileCall call) const;
  int CallCount(std::string_view name, FakeFileCall call) const;
  int WriteCount() const { return CallCount(FakeFileCall::kWrite); }
  // Writes made by a file that held no exclusive lock at the time.
  int UnlockedWrites() const { return unlocked_writes_; }
  // Locks held now on name, by any of its open files.
  int LocksHeld(std::string_view name) const;
  // Replaces name by a new file of bytes, as a save by rename does: files
  // open on the old one keep it, and opens from now on find the new one.
  void ReplaceFile(std::string_view name, std::string_view bytes);
  void RemoveFile(std::string_view name);

  using platform::FileSystem::ChangeDirectory;
  using platform::FileSystem::FindFirst;
  using platform::FileSystem::Open;
  platform::DosError Open(std::string_view name, platform::FileAccess access, std::unique_ptr<platform::File>& file,
                          platform::NameRules rules) override;
  platform::DosError GetCurrentDirectory(std::string& path) override;
  platform::DosError ChangeDirectory(std::string_view name, platform::NameRules rules) override;
  bool FindFirst(std::string_view name, std::uint8_t attribute_mask, platform::NameRules rules) override;
  std::string HostPath(std::string_view name) override;
  std::string LastFailure() override { return last_failure_; }

 private:
  friend class FakeFile;
  class Disk;
  struct Locks {
    int shared = 0;
    int exclusive = 0;
  };
  struct Node {
    bool directory = false;
    std::shared_ptr<std::string> bytes;  // shared with the open files
    std::shared_ptr<Locks> locks = std::make_shared<Locks>();
  };
  struct Fault {
    std::string path;  // empty: any file
    FakeFileCall call;
    int nth;
    platform::DosError error;
  };

  platform::ResolvedName Resolve(std::string_view name) const;
  platform::ResolvedName Resolve(const platform::DosName& name) const;
  std::string MakeDirectories(const platform::DosName& name);
  // The error a failing component gives, as the host would report it.
  platform::DosError MissingError(const platform::ResolvedName& resolved) const;
  platform::DosError CountCall(const std::string& path, FakeFileCall call);
  platform::DosError Failed(platform::DosError error);

  std::map<std::string, Node> nodes_;  // by host path; "/" is the root
  std::vector<std::string> current_;   // components, spelt as on the disk
  std::vector<std::pair<std::string, platform::DosError>> open_faults_;
  std::vector<Fault> faults_;
  std::array<int, 5> calls_{};
  int unlocked_writes_ = 0;
  std::string last_failure_;
  std::map<std::pair<std::string, FakeFileCall>, int> calls_by_path_;
};

}  // namespace testing_support
