// An in-memory FileSystem for the tests of the layers above. Names follow the
// real rules (dos_path: either slash, drive letter, "." and "..", letter case
// matched loosely, an exact spelling first), and any call can be made to
// fail with a chosen DOS error, a write to stop part way. A lock waits as
// the real one does, trying again after the same pauses up to the same
// limit, on a fake clock: another program's lock (HoldLock) may end while
// it waits; a conflicting lock of one of its own files never does.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_path.h"
#include "platform/file_system.h"
#include "support/fake_clock.h"

namespace testing_support {

// Calls on files; kOpen counts every open of a name, kLock every Lock and
// Unlock, kSize every Size and Removed.
enum class FakeFileCall { kRead, kWrite, kSync, kClose, kLock, kOpen, kSeek, kSize, kTruncate };
inline constexpr std::size_t kFakeFileCallKinds = 9;

// A failure to inject: the nth call of a kind (from 1), on any file or on
// one name, fails with error. A failed write first puts the first partial
// bytes, as a disk that fills up part way does. reason is the host's words.
struct FakeFault {
  FakeFileCall call;
  int nth = 1;
  platform::DosError error = platform::kDiskWriteError;
  std::string path;  // empty: any file
  std::size_t partial = 0;
  std::string reason;
};

// Thrown when a crash is due (see CrashAtCall): it stops the program where
// it is, as a SIGKILL would.
struct FakeCrash {};

class FakeFile;

// The files opened from it must not outlive it.
class FakeFileSystem : public platform::FileSystem {
 public:
  static constexpr std::int64_t kForever = INT64_MAX;

  // Lock waits pass on clock; without one, on a clock of its own.
  explicit FakeFileSystem(FakeClock* clock = nullptr);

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
  void Fail(FakeFault fault);
  void ClearFaults() { faults_.clear(); }
  // The nth file call of any kind on any file (from 1) throws FakeCrash
  // instead, before it does anything; 0: none. Every call after it fails
  // and changes nothing, as nothing more of a killed program reaches the
  // disk, until Revive.
  void CrashAtCall(int nth) { crash_at_ = nth; }
  bool crashed() const { return crashed_; }
  void Revive() {
    crash_at_ = 0;
    crashed_ = false;
  }
  int AllCalls() const { return all_calls_; }
  // Another program holds a lock on name until the clock reaches until_ms.
  void HoldLock(std::string_view name, platform::LockKind kind, std::int64_t until_ms = kForever);
  // Called after every pause of a lock wait, with the milliseconds waited.
  void OnLockWait(std::function<void(std::int64_t)> pause) { on_lock_wait_ = std::move(pause); }
  // Called before every counted call, with the file's host path: what
  // another program would see at that moment.
  void OnCall(std::function<void(const std::string&, FakeFileCall)> hook) { on_call_ = std::move(hook); }
  // Calls of that kind on open files, on all files or on name. A call on a
  // closed file gives 6 and is not counted. A failed Close closes anyway.
  int CallCount(FakeFileCall call) const;
  int CallCount(std::string_view name, FakeFileCall call) const;
  int WriteCount() const { return CallCount(FakeFileCall::kWrite); }
  // Writes to name made by a file that held no exclusive lock at the time
  // (appends do not count).
  int UnlockedWrites(std::string_view name) const;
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
  using FileSystem::Remove;
  platform::DosError ChangeDirectory(std::string_view name, platform::NameRules rules) override;
  platform::DosError Remove(std::string_view name, platform::NameRules rules) override;
  bool FindFirst(std::string_view name, std::uint8_t attribute_mask, platform::NameRules rules) override;
  std::string HostPath(std::string_view name, platform::NameRules rules) override;
  using platform::FileSystem::HostPath;
  std::string LastFailure() override { return last_failure_; }

 private:
  friend class FakeFile;
  class Disk;
  struct Locks {
    int shared = 0;
    int exclusive = 0;
    // Another program's, until the clock reaches until_ms.
    bool outside_exclusive = false;
    std::int64_t outside_until_ms = -1;
  };
  struct Node {
    bool directory = false;
    std::shared_ptr<std::string> bytes;  // shared with the open files
    std::shared_ptr<Locks> locks = std::make_shared<Locks>();
  };
  platform::ResolvedName Resolve(std::string_view name) const;
  platform::ResolvedName Resolve(const platform::DosName& name) const;
  std::string MakeDirectories(const platform::DosName& name);
  // The error a failing component gives, as the host would report it.
  platform::DosError MissingError(const platform::ResolvedName& resolved) const;
  // Counts a call; the fault due, if any (error 0: none).
  const FakeFault* CountCall(const std::string& path, FakeFileCall call);
  platform::DosError Failed(platform::DosError error);
  platform::DosError Failed(const FakeFault& fault);
  // Whether a lock of kind conflicts with the other holders' now.
  bool LockConflicts(const Locks& locks, bool exclusive) const;
  platform::DosError WaitForLock(const Locks& locks, bool exclusive, const platform::LockWait& wait);
  FakeClock& clock() { return clock_ != nullptr ? *clock_ : own_clock_; }
  const FakeClock& clock() const { return clock_ != nullptr ? *clock_ : own_clock_; }

  std::map<std::string, Node> nodes_;  // by host path; "/" is the root
  std::vector<std::string> current_;   // components, spelt as on the disk
  std::vector<std::pair<std::string, platform::DosError>> open_faults_;
  std::vector<FakeFault> faults_;
  std::array<int, kFakeFileCallKinds> calls_{};
  int all_calls_ = 0;
  int crash_at_ = 0;
  bool crashed_ = false;
  FakeClock* clock_;  // null: own_clock_
  FakeClock own_clock_;
  std::function<void(std::int64_t)> on_lock_wait_;
  std::function<void(const std::string&, FakeFileCall)> on_call_;
  std::map<std::string, int> unlocked_writes_;
  std::string last_failure_;
  std::map<std::pair<std::string, FakeFileCall>, int> calls_by_path_;
};

}  // namespace testing_support
