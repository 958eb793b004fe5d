// The platform with no outside world, for running the games where nothing
// may reach the host: files held in memory, a clock that moves only when the
// door sleeps, waits that return at once. caskro-odds plays its rounds on it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/dos_path.h"
#include "platform/file_system.h"
#include "platform/services.h"

namespace platform {

// Starts at 12:00:00 on 2000-01-01 (UTC); a sleep moves the time of day on,
// round the clock, and the date stays.
class NullClock : public Clock {
 public:
  TimeOfDay Now() override;
  LocalTime LocalNow() override;
  void Sleep(int milliseconds) override;

 private:
  std::int64_t ms_since_midnight_ = 12 * 3'600'000;
};

// Every wait ends at once: the console or link it runs with always has its
// answer ready, or never will.
class NullWaiter : public Waiter {
 public:
  void WaitForInput(int) override {}
};

// DOS names resolved as on the host (dos_path), over a tree in memory. There
// is one thread, so a lock that conflicts with one held fails at once with
// 33 (lock violation) instead of waiting. Files opened from it must not
// outlive it.
class NullFileSystem : public FileSystem {
 public:
  NullFileSystem();

  // Makes the directories on the way; a file there gets bytes in place of
  // what it held, and files open on it see them.
  void AddFile(std::string_view name, std::string_view bytes);
  void AddDirectory(std::string_view name);
  // What a file holds; nullopt for a directory or nothing.
  std::optional<std::string> Contents(std::string_view name) const;

  using FileSystem::ChangeDirectory;
  using FileSystem::FindFirst;
  using FileSystem::Open;
  using FileSystem::Remove;
  DosError Open(std::string_view name, FileAccess access, std::unique_ptr<File>& file, NameRules rules) override;
  DosError GetCurrentDirectory(std::string& path) override;
  DosError ChangeDirectory(std::string_view name, NameRules rules) override;
  DosError Remove(std::string_view name, NameRules rules) override;
  bool FindFirst(std::string_view name, std::uint8_t attribute_mask, NameRules rules) override;
  std::string HostPath(std::string_view name, NameRules rules) override;
  using FileSystem::HostPath;
  std::string LastFailure() override { return last_failure_; }

  struct Entry;

 private:
  ResolvedName Resolve(const DosName& name) const;
  // The host path of the directory name stands for, made where missing.
  std::string Directories(const DosName& name);
  DosError Failed(DosError error);

  std::map<std::string, std::shared_ptr<Entry>> entries_;  // by host path; "/" is the root
  std::vector<std::string> current_;                       // as spelt in entries_
  std::string last_failure_;
};

}  // namespace platform
