#include "runtime/line_journal.h"

#include <array>
#include <span>

#include "platform/services.h"

namespace runtime {
namespace {

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A journal removed between an appender's open and its lock is opened again;
// it takes a remover in that very moment each time to need a second try.
constexpr int kAppendTries = 3;

// A failed call's error, with what failed and the host's reason in why.
platform::DosError Failed(platform::DosError error, const char* call, std::string& why) {
  why = std::string(call) + ": " + platform::Platform().files->LastFailure();
  return error;
}

// The journal's path is the host's own (the data file's host path with a
// suffix, or one the sysop gave): used as written.
constexpr platform::NameRules kRules = platform::NameRules::kHost;

}  // namespace

std::string LineJournal::HostPath() const { return platform::Platform().files->HostPath(path_, kRules); }

platform::DosError LineJournal::Append(std::string_view line, std::string& why) {
  platform::FileSystem& files = *platform::Platform().files;
  const std::string bytes = std::string(line) + "\n";
  for (int attempt = 0; attempt < kAppendTries; ++attempt) {
    std::unique_ptr<platform::File> file;
    if (const platform::DosError error = files.Open(path_, platform::FileAccess::kReadAppendCreate, file, kRules)) {
      return Failed(error, "open", why);
    }
    // Shared: appenders never wait for each other, only for a remover.
    const platform::LockWait wait{kAppendLockWaitMilliseconds, {}};
    if (const platform::DosError error = file->Lock(platform::LockKind::kShared, wait)) {
      return Failed(error, "lock", why);
    }
    bool removed = false;
    if (const platform::DosError error = file->Removed(removed)) return Failed(error, "fstat", why);
    if (removed) continue;
    std::size_t put = 0;
    if (const platform::DosError error = file->Write(Bytes(bytes), put)) return Failed(error, "write", why);
    if (const platform::DosError error = file->Sync()) return Failed(error, "fsync", why);
    // Flushed: a failed close no longer loses the line.
    file->Close();
    return platform::kNoError;
  }
  why = "removed each time it was opened";
  return platform::kDiskWriteError;
}

platform::DosError LineJournal::Open(bool& present, std::string& why) {
  Close();
  present = false;
  const platform::DosError error = platform::Platform().files->Open(path_, platform::FileAccess::kReadWrite, file_, kRules);
  if (error == platform::kFileNotFound) return platform::kNoError;
  if (error != platform::kNoError) {
    file_.reset();
    return Failed(error, "open", why);
  }
  present = true;
  return platform::kNoError;
}

platform::DosError LineJournal::ReadAll(std::string& bytes, std::string& why) {
  bytes.clear();
  if (const platform::DosError error = file_->Seek(0)) return Failed(error, "seek", why);
  std::array<std::uint8_t, 1 << 14> block;
  for (;;) {
    std::size_t got = 0;
    if (const platform::DosError error = file_->Read(block, got)) return Failed(error, "read", why);
    if (got == 0) return platform::kNoError;
    bytes.append(reinterpret_cast<const char*>(block.data()), got);
  }
}

platform::DosError LineJournal::Overwrite(std::uint64_t offset, std::string_view bytes, std::string& why) {
  std::size_t put = 0;
  if (const platform::DosError error = file_->Seek(offset)) return Failed(error, "seek", why);
  if (const platform::DosError error = file_->Write(Bytes(bytes), put)) return Failed(error, "write", why);
  if (const platform::DosError error = file_->Sync()) return Failed(error, "fsync", why);
  return platform::kNoError;
}

bool LineJournal::RemoveIfLength(std::uint64_t length) {
  if (file_ == nullptr) return false;
  if (file_->Lock(platform::LockKind::kExclusive, {}) != platform::kNoError) return false;
  std::uint64_t size = 0;
  bool removed = false;
  const bool gone = file_->Size(size) == platform::kNoError && size == length &&
                    file_->Removed(removed) == platform::kNoError && !removed &&
                    platform::Platform().files->Remove(path_, kRules) == platform::kNoError;
  // Closing lets go of the lock: an appender waiting on the removed file
  // finds it has no name and makes a new one.
  Close();
  return gone;
}

void LineJournal::Close() {
  if (file_) file_->Close();
  file_.reset();
}

}  // namespace runtime
