#include "support/fake_file_system.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace testing_support {

using platform::DosError;

namespace {

std::size_t Index(FakeFileCall call) { return static_cast<std::size_t>(call); }

std::string JoinedHostPath(const std::vector<std::string>& components) {
  std::string path = "/";
  for (const std::string& part : components) path = platform::JoinHostPath(path, part);
  return path;
}

using platform::SplitHostPath;

}  // namespace

// The in-memory tree as the name resolution sees it.
class FakeFileSystem::Disk : public platform::DirectoryReader {
 public:
  explicit Disk(const std::map<std::string, Node>& nodes) : nodes_(nodes) {}

  bool Exists(const std::string& host_path) override { return nodes_.count(host_path) != 0; }

  bool List(const std::string& host_directory, std::vector<std::string>& names) override {
    const auto dir = nodes_.find(host_directory);
    if (dir == nodes_.end() || !dir->second.directory) return false;
    const std::string prefix = platform::JoinHostPath(host_directory, "");
    for (auto it = nodes_.upper_bound(prefix);
         it != nodes_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
      const std::string_view rest = std::string_view(it->first).substr(prefix.size());
      if (rest.find('/') == std::string_view::npos) names.emplace_back(rest);
    }
    return true;
  }

 private:
  const std::map<std::string, Node>& nodes_;
};

class FakeFile final : public platform::File {
 public:
  FakeFile(FakeFileSystem& files, std::string path, std::shared_ptr<std::string> bytes,
           std::shared_ptr<FakeFileSystem::Locks> locks, platform::FileAccess access)
      : files_(files), path_(std::move(path)), bytes_(std::move(bytes)), locks_(std::move(locks)), access_(access) {}
  ~FakeFile() override { Release(); }

  DosError Read(std::span<std::uint8_t> buf, std::size_t& got) override {
    got = 0;
    if (!open_) return platform::kInvalidHandle;
    if (const FakeFault* fault = files_.CountCall(path_, FakeFileCall::kRead)) return files_.Failed(*fault);
    if (position_ >= bytes_->size()) return platform::kNoError;
    got = std::min<std::size_t>(buf.size(), bytes_->size() - position_);
    std::memcpy(buf.data(), bytes_->data() + position_, got);
    position_ += got;
    return platform::kNoError;
  }

  DosError Write(std::span<const std::uint8_t> buf, std::size_t& put) override {
    put = 0;
    if (!open_) return platform::kInvalidHandle;
    const FakeFault* fault = files_.CountCall(path_, FakeFileCall::kWrite);
    if (fault != nullptr && fault->partial == 0) return files_.Failed(*fault);
    if (access_ == platform::FileAccess::kReadOnly) return platform::kAccessDenied;
    if (access_ == platform::FileAccess::kAppendCreate || access_ == platform::FileAccess::kReadAppendCreate) {
      position_ = bytes_->size();
    } else if (held_ != Held::kExclusive) {
      ++files_.unlocked_writes_[path_];
    }
    const std::size_t count = fault != nullptr ? std::min(fault->partial, buf.size()) : buf.size();
    // Writing past the end leaves zeros between, as on the host.
    const std::size_t end = position_ + count;
    if (bytes_->size() < end) bytes_->resize(end, '\0');
    std::memcpy(bytes_->data() + position_, buf.data(), count);
    position_ = end;
    put = count;
    return fault != nullptr ? files_.Failed(*fault) : platform::kNoError;
  }

  DosError Seek(std::uint64_t offset) override {
    if (!open_) return platform::kInvalidHandle;
    if (const FakeFault* fault = files_.CountCall(path_, FakeFileCall::kSeek)) return files_.Failed(*fault);
    position_ = offset;
    return platform::kNoError;
  }

  DosError Sync() override {
    if (!open_) return platform::kInvalidHandle;
    if (const FakeFault* fault = files_.CountCall(path_, FakeFileCall::kSync)) return files_.Failed(*fault);
    return platform::kNoError;
  }

  DosError Close() override {
    if (!open_) return platform::kInvalidHandle;
    const FakeFault* fault = files_.CountCall(path_, FakeFileCall::kClose);
    open_ = false;
    Release();
    return fault != nullptr ? files_.Failed(*fault) : platform::kNoError;
  }

  DosError Lock(platform::LockKind kind, const platform::LockWait& wait) override {
    if (!open_) return platform::kInvalidHandle;
    if (const FakeFault* fault = files_.CountCall(path_, FakeFileCall::kLock)) return files_.Failed(*fault);
    Release();
    const bool exclusive = kind == platform::LockKind::kExclusive;
    if (const DosError error = files_.WaitForLock(*locks_, exclusive, wait)) return error;
    held_ = exclusive ? Held::kExclusive : Held::kShared;
    ++(exclusive ? locks_->exclusive : locks_->shared);
    return platform::kNoError;
  }

  DosError Unlock() override {
    if (!open_) return platform::kInvalidHandle;
    if (const FakeFault* fault = files_.CountCall(path_, FakeFileCall::kLock)) return files_.Failed(*fault);
    Release();
    return platform::kNoError;
  }

  DosError Size(std::uint64_t& bytes) override {
    bytes = 0;
    if (!open_) return platform::kInvalidHandle;
    if (const FakeFault* fault = files_.CountCall(path_, FakeFileCall::kSize)) return files_.Failed(*fault);
    bytes = bytes_->size();
    return platform::kNoError;
  }

  DosError Truncate(std::uint64_t length) override {
    if (!open_) return platform::kInvalidHandle;
    if (const FakeFault* fault = files_.CountCall(path_, FakeFileCall::kTruncate)) return files_.Failed(*fault);
    if (access_ == platform::FileAccess::kReadOnly) return platform::kAccessDenied;
    bytes_->resize(length, '\0');
    return platform::kNoError;
  }

  DosError Removed(bool& removed) override {
    removed = false;
    if (!open_) return platform::kInvalidHandle;
    if (const FakeFault* fault = files_.CountCall(path_, FakeFileCall::kSize)) return files_.Failed(*fault);
    const auto node = files_.nodes_.find(path_);
    removed = node == files_.nodes_.end() || node->second.bytes != bytes_;
    return platform::kNoError;
  }

 private:
  enum class Held { kNone, kShared, kExclusive };

  void Release() {
    if (held_ == Held::kShared) --locks_->shared;
    if (held_ == Held::kExclusive) --locks_->exclusive;
    held_ = Held::kNone;
  }

  FakeFileSystem& files_;
  std::string path_;
  std::shared_ptr<std::string> bytes_;
  std::shared_ptr<FakeFileSystem::Locks> locks_;
  Held held_ = Held::kNone;
  platform::FileAccess access_;
  std::uint64_t position_ = 0;
  bool open_ = true;
};

FakeFileSystem::FakeFileSystem(FakeClock* clock) : clock_(clock) {
  nodes_["/"].directory = true;
}

platform::ResolvedName FakeFileSystem::Resolve(const platform::DosName& name) const {
  Disk disk(nodes_);
  return platform::ResolveDosNameFrom(current_, name, disk);
}

platform::ResolvedName FakeFileSystem::Resolve(std::string_view name) const {
  return Resolve(platform::ParseDosName(name));
}

DosError FakeFileSystem::MissingError(const platform::ResolvedName& resolved) const {
  if (resolved.DirectoryMissing()) return platform::kPathNotFound;
  // A file where a directory should be is "not a directory" on the host.
  std::vector<std::string> found = SplitHostPath(resolved.host_path);
  found.resize(resolved.found);
  const auto node = nodes_.find(JoinedHostPath(found));
  if (node != nodes_.end() && !node->second.directory) return platform::kPathNotFound;
  return platform::kFileNotFound;
}

std::string FakeFileSystem::MakeDirectories(const platform::DosName& name) {
  const platform::ResolvedName resolved = Resolve(name);
  std::string path = "/";
  for (const std::string& part : SplitHostPath(resolved.host_path)) {
    path = platform::JoinHostPath(path, part);
    Node& node = nodes_[path];
    if (node.bytes) throw std::logic_error("a file is in the way: " + path);
    node.directory = true;
  }
  return path;
}

void FakeFileSystem::AddFile(std::string_view name, std::string_view bytes) {
  platform::DosName parsed = platform::ParseDosName(name);
  if (parsed.components.empty()) throw std::logic_error("no file name: " + std::string(name));
  const std::string last = std::move(parsed.components.back());
  parsed.components.pop_back();
  const std::string path = platform::JoinHostPath(MakeDirectories(parsed), last);
  Node& node = nodes_[path];
  if (node.directory) throw std::logic_error("a directory is in the way: " + path);
  if (node.bytes) {
    node.bytes->assign(bytes);
  } else {
    node.bytes = std::make_shared<std::string>(bytes);
  }
}

void FakeFileSystem::AddDirectory(std::string_view name) {
  MakeDirectories(platform::ParseDosName(name));
}

std::optional<std::string> FakeFileSystem::Contents(std::string_view name) const {
  const platform::ResolvedName resolved = Resolve(name);
  if (!resolved.AllFound()) return std::nullopt;
  const Node& node = nodes_.at(resolved.host_path);
  if (node.directory) return std::nullopt;
  return *node.bytes;
}

void FakeFileSystem::SetCurrentDirectory(std::string_view name) {
  AddDirectory(name);
  if (ChangeDirectory(name) != platform::kNoError) {
    throw std::logic_error("cannot enter " + std::string(name));
  }
}

void FakeFileSystem::FailOpen(std::string_view name, DosError error) {
  open_faults_.emplace_back(Resolve(name).host_path, error);
}

void FakeFileSystem::FailCall(FakeFileCall call, int nth, DosError error) {
  FakeFault fault;
  fault.call = call;
  fault.nth = nth;
  fault.error = error;
  Fail(fault);
}

void FakeFileSystem::FailCall(std::string_view name, FakeFileCall call, int nth, DosError error) {
  FakeFault fault;
  fault.call = call;
  fault.nth = nth;
  fault.error = error;
  fault.path = std::string(name);
  Fail(fault);
}

void FakeFileSystem::Fail(FakeFault fault) {
  if (!fault.path.empty()) fault.path = Resolve(fault.path).host_path;
  faults_.push_back(std::move(fault));
}

void FakeFileSystem::HoldLock(std::string_view name, platform::LockKind kind, std::int64_t until_ms) {
  const platform::ResolvedName resolved = Resolve(name);
  if (!resolved.AllFound()) throw std::logic_error("nothing to lock: " + std::string(name));
  Locks& locks = *nodes_.at(resolved.host_path).locks;
  locks.outside_exclusive = kind == platform::LockKind::kExclusive;
  locks.outside_until_ms = until_ms;
}

bool FakeFileSystem::LockConflicts(const Locks& locks, bool exclusive) const {
  const bool outside = clock().now_ms() < locks.outside_until_ms;
  if (locks.exclusive > 0 || (outside && locks.outside_exclusive)) return true;
  return exclusive && (locks.shared > 0 || outside);
}

DosError FakeFileSystem::WaitForLock(const Locks& locks, bool exclusive, const platform::LockWait& wait) {
  std::int64_t waited = 0;
  for (int tries = 0; LockConflicts(locks, exclusive); ++tries) {
    const bool given_up = wait.give_up && wait.give_up();
    if (given_up || waited >= wait.limit_milliseconds) {
      last_failure_ = platform::LockedOutReason(given_up ? 0 : wait.limit_milliseconds);
      return platform::kLockViolation;
    }
    const std::int64_t pause = std::min<std::int64_t>(platform::LockRetryDelay(tries), wait.limit_milliseconds - waited);
    clock().Advance(pause);
    waited += pause;
    if (on_lock_wait_) on_lock_wait_(waited);
  }
  return platform::kNoError;
}

int FakeFileSystem::CallCount(FakeFileCall call) const { return calls_[Index(call)]; }

int FakeFileSystem::CallCount(std::string_view name, FakeFileCall call) const {
  const std::string path = Resolve(name).host_path;
  int count = 0;
  for (const auto& [key, calls] : calls_by_path_) {
    if (key.second == call && platform::EqualsIgnoringAsciiCase(key.first, path)) count += calls;
  }
  return count;
}

const FakeFault* FakeFileSystem::CountCall(const std::string& path, FakeFileCall call) {
  static const FakeFault kDead{call, 0, platform::kDiskWriteError, "", 0, "the program is dead"};
  if (crashed_) return &kDead;
  if (++all_calls_ == crash_at_) {
    crashed_ = true;
    throw FakeCrash{};
  }
  const int overall = ++calls_[Index(call)];
  const int on_path = ++calls_by_path_[{path, call}];
  if (on_call_) on_call_(path, call);
  for (const FakeFault& fault : faults_) {
    if (fault.call != call) continue;
    if (fault.path.empty() ? fault.nth == overall
                           : fault.nth == on_path && platform::EqualsIgnoringAsciiCase(fault.path, path)) {
      return &fault;
    }
  }
  return nullptr;
}

DosError FakeFileSystem::Failed(const FakeFault& fault) {
  Failed(fault.error);
  if (!fault.reason.empty()) last_failure_ = fault.reason;
  return fault.error;
}

DosError FakeFileSystem::Failed(DosError error) {
  switch (error) {
    case platform::kFileNotFound:
    case platform::kPathNotFound:
      last_failure_ = "No such file or directory";
      break;
    case platform::kAccessDenied:
      last_failure_ = "Permission denied";
      break;
    case platform::kLockViolation:
      last_failure_ = "No locks available";
      break;
    default:
      last_failure_ = "Input/output error";
      break;
  }
  return error;
}

DosError FakeFileSystem::Open(std::string_view name, platform::FileAccess access,
                              std::unique_ptr<platform::File>& file, platform::NameRules rules) {
  file.reset();
  if (name.empty()) return Failed(platform::kFileNotFound);
  platform::ResolvedName resolved = Resolve(platform::ParseName(name, rules));
  for (const auto& [path, error] : open_faults_) {
    if (platform::EqualsIgnoringAsciiCase(path, resolved.host_path)) return Failed(error);
  }
  if (const FakeFault* fault = CountCall(resolved.host_path, FakeFileCall::kOpen)) return Failed(*fault);
  if (!resolved.AllFound()) {
    const bool creates =
        access == platform::FileAccess::kReadWriteCreate || access == platform::FileAccess::kAppendCreate ||
        access == platform::FileAccess::kReadAppendCreate;
    if (!creates || resolved.found + 1 != resolved.components) {
      return Failed(MissingError(resolved));
    }
    nodes_[resolved.host_path].bytes = std::make_shared<std::string>();
  }
  const Node& node = nodes_.at(resolved.host_path);
  if (node.directory) return Failed(platform::kAccessDenied);
  file = std::make_unique<FakeFile>(*this, resolved.host_path, node.bytes, node.locks, access);
  return platform::kNoError;
}

std::string FakeFileSystem::HostPath(std::string_view name, platform::NameRules rules) {
  return Resolve(platform::ParseName(name, rules)).host_path;
}

int FakeFileSystem::UnlockedWrites(std::string_view name) const {
  const std::string path = Resolve(name).host_path;
  int count = 0;
  for (const auto& [written, writes] : unlocked_writes_) {
    if (platform::EqualsIgnoringAsciiCase(written, path)) count += writes;
  }
  return count;
}

int FakeFileSystem::LocksHeld(std::string_view name) const {
  const platform::ResolvedName resolved = Resolve(name);
  if (!resolved.AllFound()) return 0;
  const Locks& locks = *nodes_.at(resolved.host_path).locks;
  return locks.shared + locks.exclusive;
}

void FakeFileSystem::ReplaceFile(std::string_view name, std::string_view bytes) {
  const platform::ResolvedName resolved = Resolve(name);
  if (!resolved.AllFound()) throw std::logic_error("nothing to replace: " + std::string(name));
  Node& node = nodes_.at(resolved.host_path);
  node.bytes = std::make_shared<std::string>(bytes);
  node.locks = std::make_shared<Locks>();
}

void FakeFileSystem::RemoveFile(std::string_view name) {
  const platform::ResolvedName resolved = Resolve(name);
  if (!resolved.AllFound()) throw std::logic_error("nothing to remove: " + std::string(name));
  nodes_.erase(resolved.host_path);
}

DosError FakeFileSystem::Remove(std::string_view name, platform::NameRules rules) {
  const platform::ResolvedName resolved = Resolve(platform::ParseName(name, rules));
  if (!resolved.AllFound()) return Failed(MissingError(resolved));
  if (nodes_.at(resolved.host_path).directory) return Failed(platform::kAccessDenied);
  nodes_.erase(resolved.host_path);
  return platform::kNoError;
}

DosError FakeFileSystem::GetCurrentDirectory(std::string& path) {
  path = "C:\\";
  for (std::size_t i = 0; i < current_.size(); ++i) {
    if (i > 0) path += '\\';
    path += current_[i];
  }
  return platform::kNoError;
}

DosError FakeFileSystem::ChangeDirectory(std::string_view name, platform::NameRules rules) {
  if (name.empty()) return platform::kNoError;
  const platform::ResolvedName resolved = Resolve(platform::ParseName(name, rules));
  if (!resolved.AllFound() || !nodes_.at(resolved.host_path).directory) {
    return Failed(platform::kPathNotFound);
  }
  current_ = SplitHostPath(resolved.host_path);
  return platform::kNoError;
}

bool FakeFileSystem::FindFirst(std::string_view name, std::uint8_t attribute_mask, platform::NameRules rules) {
  platform::DosName parsed = platform::ParseName(name, rules);
  if (parsed.components.empty()) return false;
  const bool directories_count = (attribute_mask & platform::kDirectoryAttribute) != 0;
  if (rules == platform::NameRules::kHost) {
    const platform::ResolvedName whole = Resolve(parsed);
    return whole.AllFound() && (directories_count || !nodes_.at(whole.host_path).directory);
  }
  const std::string pattern = std::move(parsed.components.back());
  parsed.components.pop_back();
  const platform::ResolvedName dir = Resolve(parsed);
  Disk disk(nodes_);
  std::vector<std::string> names;
  if (!dir.AllFound() || !disk.List(dir.host_path, names)) return false;
  // Every directory but the root lists "." and "..", as on DOS.
  if (dir.host_path != "/" && directories_count) {
    names.emplace_back(".");
    names.emplace_back("..");
  }
  return std::any_of(names.begin(), names.end(), [&](const std::string& entry) {
    if (!platform::MatchesDosPattern(pattern, entry)) return false;
    const auto node = nodes_.find(platform::JoinHostPath(dir.host_path, entry));
    const bool directory = node == nodes_.end() || node->second.directory;  // "." and ".."
    return directories_count || !directory;
  });
}

}  // namespace testing_support
