#include "platform/null_platform.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace platform {

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

}  // namespace

TimeOfDay NullClock::Now() {
  const std::int64_t ms = ms_since_midnight_;
  return {static_cast<std::uint8_t>(ms / 3'600'000), static_cast<std::uint8_t>(ms / 60'000 % 60),
          static_cast<std::uint8_t>(ms / 1000 % 60), static_cast<std::uint8_t>(ms / 10 % 100)};
}

LocalTime NullClock::LocalNow() {
  const TimeOfDay time = Now();
  return {2000, 1, 1, time.hour, time.minute, time.second, 0};
}

void NullClock::Sleep(int milliseconds) {
  ms_since_midnight_ = (ms_since_midnight_ + std::max(milliseconds, 0)) % kMsPerDay;
}

struct NullFileSystem::Entry {
  bool directory = false;
  std::string bytes;
  int shared_locks = 0;
  int exclusive_locks = 0;
  bool removed = false;  // its name is gone; files open on it keep it
};

namespace {

using Entries = std::map<std::string, std::shared_ptr<NullFileSystem::Entry>>;

// The tree as the name resolution sees it.
class MemoryDirectories : public DirectoryReader {
 public:
  explicit MemoryDirectories(const Entries& entries) : entries_(entries) {}

  bool Exists(const std::string& host_path) override { return entries_.contains(host_path); }

  bool List(const std::string& host_directory, std::vector<std::string>& names) override {
    const auto directory = entries_.find(host_directory);
    if (directory == entries_.end() || !directory->second->directory) return false;
    const std::string prefix = JoinHostPath(host_directory, "");
    for (auto it = entries_.lower_bound(prefix); it != entries_.end() && it->first.starts_with(prefix); ++it) {
      const std::string_view entry = std::string_view(it->first).substr(prefix.size());
      if (!entry.empty() && entry.find('/') == std::string_view::npos) names.emplace_back(entry);
    }
    return true;
  }

 private:
  const Entries& entries_;
};

class NullFile final : public File {
 public:
  NullFile(std::shared_ptr<NullFileSystem::Entry> entry, FileAccess access)
      : entry_(std::move(entry)), access_(access) {}
  ~NullFile() override { Release(); }

  DosError Read(std::span<std::uint8_t> buf, std::size_t& got) override {
    got = 0;
    if (!entry_) return kInvalidHandle;
    const std::string& bytes = entry_->bytes;
    if (position_ < bytes.size()) {
      got = std::min<std::size_t>(buf.size(), bytes.size() - position_);
      std::memcpy(buf.data(), bytes.data() + position_, got);
      position_ += got;
    }
    return kNoError;
  }

  DosError Write(std::span<const std::uint8_t> buf, std::size_t& put) override {
    put = 0;
    if (!entry_) return kInvalidHandle;
    if (access_ == FileAccess::kReadOnly) return kAccessDenied;
    std::string& bytes = entry_->bytes;
    if (access_ == FileAccess::kAppendCreate || access_ == FileAccess::kReadAppendCreate) position_ = bytes.size();
    if (bytes.size() < position_ + buf.size()) bytes.resize(position_ + buf.size(), '\0');
    std::memcpy(bytes.data() + position_, buf.data(), buf.size());
    position_ += buf.size();
    put = buf.size();
    return kNoError;
  }

  DosError Seek(std::uint64_t offset) override {
    if (!entry_) return kInvalidHandle;
    position_ = offset;
    return kNoError;
  }

  DosError Sync() override { return entry_ ? kNoError : kInvalidHandle; }

  DosError Close() override {
    if (!entry_) return kInvalidHandle;
    Release();
    entry_.reset();
    return kNoError;
  }

  // One thread: a wait could never end, so a conflict fails at once.
  DosError Lock(LockKind kind, const LockWait&) override {
    if (!entry_) return kInvalidHandle;
    Release();
    if (entry_->exclusive_locks > 0 || (kind == LockKind::kExclusive && entry_->shared_locks > 0)) {
      return kLockViolation;
    }
    held_ = kind;
    ++(kind == LockKind::kShared ? entry_->shared_locks : entry_->exclusive_locks);
    return kNoError;
  }

  DosError Unlock() override {
    if (!entry_) return kInvalidHandle;
    Release();
    return kNoError;
  }

  DosError Size(std::uint64_t& bytes) override {
    bytes = entry_ ? entry_->bytes.size() : 0;
    return entry_ ? kNoError : kInvalidHandle;
  }

  DosError Truncate(std::uint64_t length) override {
    if (!entry_) return kInvalidHandle;
    if (access_ == FileAccess::kReadOnly) return kAccessDenied;
    entry_->bytes.resize(length, '\0');
    return kNoError;
  }

  DosError Removed(bool& removed) override {
    removed = entry_ && entry_->removed;
    return entry_ ? kNoError : kInvalidHandle;
  }

 private:
  void Release() {
    if (!held_ || !entry_) return;
    --(*held_ == LockKind::kShared ? entry_->shared_locks : entry_->exclusive_locks);
    held_.reset();
  }

  std::shared_ptr<NullFileSystem::Entry> entry_;  // null once closed
  FileAccess access_;
  std::uint64_t position_ = 0;
  std::optional<LockKind> held_;
};

}  // namespace

NullFileSystem::NullFileSystem() {
  entries_["/"] = std::make_shared<Entry>();
  entries_["/"]->directory = true;
}

ResolvedName NullFileSystem::Resolve(const DosName& name) const {
  MemoryDirectories directories(entries_);
  return ResolveDosNameFrom(current_, name, directories);
}

std::string NullFileSystem::Directories(const DosName& name) {
  std::string path = "/";
  for (const std::string& part : SplitHostPath(Resolve(name).host_path)) {
    path = JoinHostPath(path, part);
    std::shared_ptr<Entry>& entry = entries_[path];
    if (!entry) {
      entry = std::make_shared<Entry>();
      entry->directory = true;
    }
    if (!entry->directory) throw std::logic_error("a file is in the way: " + path);
  }
  return path;
}

void NullFileSystem::AddFile(std::string_view name, std::string_view bytes) {
  DosName parsed = ParseDosName(name);
  if (parsed.components.empty()) throw std::logic_error("no file name: " + std::string(name));
  const std::string last = std::move(parsed.components.back());
  parsed.components.pop_back();
  std::shared_ptr<Entry>& entry = entries_[JoinHostPath(Directories(parsed), last)];
  if (!entry) entry = std::make_shared<Entry>();
  if (entry->directory) throw std::logic_error("a directory is in the way: " + std::string(name));
  entry->bytes.assign(bytes);
}

void NullFileSystem::AddDirectory(std::string_view name) { Directories(ParseDosName(name)); }

std::optional<std::string> NullFileSystem::Contents(std::string_view name) const {
  const ResolvedName resolved = Resolve(ParseDosName(name));
  if (!resolved.AllFound()) return std::nullopt;
  const Entry& entry = *entries_.at(resolved.host_path);
  if (entry.directory) return std::nullopt;
  return entry.bytes;
}

DosError NullFileSystem::Failed(DosError error) {
  last_failure_ = error == kAccessDenied ? "Permission denied"
                  : error == kFileNotFound || error == kPathNotFound ? "No such file or directory"
                                                                      : "Input/output error";
  return error;
}

DosError NullFileSystem::Open(std::string_view name, FileAccess access, std::unique_ptr<File>& file,
                              NameRules rules) {
  file.reset();
  if (name.empty()) return Failed(kFileNotFound);
  const ResolvedName resolved = Resolve(ParseName(name, rules));
  if (!resolved.AllFound()) {
    if (resolved.DirectoryMissing()) return Failed(kPathNotFound);
    // The last directory found may be a file, which holds no entries.
    std::string parent = "/";
    const std::vector<std::string> parts = SplitHostPath(resolved.host_path);
    for (std::size_t i = 0; i < resolved.found; ++i) parent = JoinHostPath(parent, parts[i]);
    if (!entries_.at(parent)->directory) return Failed(kPathNotFound);
    if (access != FileAccess::kReadWriteCreate && access != FileAccess::kAppendCreate &&
        access != FileAccess::kReadAppendCreate) {
      return Failed(kFileNotFound);
    }
    entries_[resolved.host_path] = std::make_shared<Entry>();
  }
  const std::shared_ptr<Entry>& entry = entries_.at(resolved.host_path);
  if (entry->directory) return Failed(kAccessDenied);
  file = std::make_unique<NullFile>(entry, access);
  return kNoError;
}

DosError NullFileSystem::Remove(std::string_view name, NameRules rules) {
  const ResolvedName resolved = Resolve(ParseName(name, rules));
  if (!resolved.AllFound()) return Failed(resolved.DirectoryMissing() ? kPathNotFound : kFileNotFound);
  const auto entry = entries_.find(resolved.host_path);
  if (entry->second->directory) return Failed(kAccessDenied);
  entry->second->removed = true;
  entries_.erase(entry);
  return kNoError;
}

DosError NullFileSystem::GetCurrentDirectory(std::string& path) {
  path = "C:\\";
  for (std::size_t i = 0; i < current_.size(); ++i) path += (i > 0 ? "\\" : "") + current_[i];
  return kNoError;
}

DosError NullFileSystem::ChangeDirectory(std::string_view name, NameRules rules) {
  if (name.empty()) return kNoError;
  const ResolvedName resolved = Resolve(ParseName(name, rules));
  if (!resolved.AllFound() || !entries_.at(resolved.host_path)->directory) return Failed(kPathNotFound);
  current_ = SplitHostPath(resolved.host_path);
  return kNoError;
}

bool NullFileSystem::FindFirst(std::string_view name, std::uint8_t attribute_mask, NameRules rules) {
  DosName parsed = ParseName(name, rules);
  if (parsed.components.empty()) return false;
  const bool directories_count = (attribute_mask & kDirectoryAttribute) != 0;
  if (rules == NameRules::kHost) {
    const ResolvedName whole = Resolve(parsed);
    return whole.AllFound() && (directories_count || !entries_.at(whole.host_path)->directory);
  }
  const std::string pattern = std::move(parsed.components.back());
  parsed.components.pop_back();
  const ResolvedName directory = Resolve(parsed);
  MemoryDirectories directories(entries_);
  std::vector<std::string> names;
  if (!directory.AllFound() || !directories.List(directory.host_path, names)) return false;
  // Below the root every directory holds "." and "..", as on DOS.
  if (directories_count && directory.host_path != "/" &&
      (MatchesDosPattern(pattern, ".") || MatchesDosPattern(pattern, ".."))) {
    return true;
  }
  return std::any_of(names.begin(), names.end(), [&](const std::string& entry) {
    return MatchesDosPattern(pattern, entry) &&
           (directories_count || !entries_.at(JoinHostPath(directory.host_path, entry))->directory);
  });
}

std::string NullFileSystem::HostPath(std::string_view name, NameRules rules) {
  return Resolve(ParseName(name, rules)).host_path;
}

}  // namespace platform
