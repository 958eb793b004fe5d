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

}  // namespace

std::string LineJournal::HostPath() const { return platform::Platform().files->HostPath(path_); }

bool LineJournal::Append(std::string_view line, std::string& why) {
  platform::FileSystem& files = *platform::Platform().files;
  const std::string bytes = std::string(line) + "\n";
  for (int attempt = 0; attempt < kAppendTries; ++attempt) {
    std::unique_ptr<platform::File> file;
    if (files.Open(path_, platform::FileAccess::kAppendCreate, file) != platform::kNoError) {
      why = "open: " + files.LastFailure();
      return false;
    }
    const platform::LockWait wait{kAppendLockWaitMilliseconds, {}};
    if (file->Lock(platform::LockKind::kExclusive, wait) != platform::kNoError) {
      why = "lock: " + files.LastFailure();
      return false;
    }
    bool removed = false;
    if (file->Removed(removed) != platform::kNoError) {
      why = "fstat: " + files.LastFailure();
      return false;
    }
    if (removed) continue;
    std::size_t put = 0;
    if (file->Write(Bytes(bytes), put) != platform::kNoError || put != bytes.size()) {
      why = "write: " + files.LastFailure();
      return false;
    }
    if (file->Sync() != platform::kNoError) {
      why = "fsync: " + files.LastFailure();
      return false;
    }
    // Flushed: a failed close no longer loses the line.
    file->Close();
    return true;
  }
  why = "removed each time it was opened";
  return false;
}

bool LineJournal::Open(bool& present, std::string& why) {
  Close();
  present = false;
  platform::FileSystem& files = *platform::Platform().files;
  const platform::DosError error = files.Open(path_, platform::FileAccess::kReadWrite, file_);
  if (error == platform::kFileNotFound) return true;
  if (error != platform::kNoError) {
    file_.reset();
    why = "open: " + files.LastFailure();
    return false;
  }
  present = true;
  return true;
}

bool LineJournal::ReadAll(std::string& bytes, std::string& why) {
  bytes.clear();
  platform::FileSystem& files = *platform::Platform().files;
  if (file_->Seek(0) != platform::kNoError) {
    why = "seek: " + files.LastFailure();
    return false;
  }
  std::array<std::uint8_t, 1 << 14> block;
  for (;;) {
    std::size_t got = 0;
    if (file_->Read(block, got) != platform::kNoError) {
      why = "read: " + files.LastFailure();
      return false;
    }
    if (got == 0) return true;
    bytes.append(reinterpret_cast<const char*>(block.data()), got);
  }
}

bool LineJournal::Overwrite(std::uint64_t offset, std::string_view bytes, std::string& why) {
  platform::FileSystem& files = *platform::Platform().files;
  std::size_t put = 0;
  if (file_->Seek(offset) != platform::kNoError) {
    why = "seek: " + files.LastFailure();
    return false;
  }
  if (file_->Write(Bytes(bytes), put) != platform::kNoError || put != bytes.size()) {
    why = "write: " + files.LastFailure();
    return false;
  }
  if (file_->Sync() != platform::kNoError) {
    why = "fsync: " + files.LastFailure();
    return false;
  }
  return true;
}

bool LineJournal::RemoveIfLength(std::uint64_t length) {
  if (file_ == nullptr) return false;
  if (file_->Lock(platform::LockKind::kExclusive, {}) != platform::kNoError) return false;
  std::uint64_t size = 0;
  bool removed = false;
  const bool gone = file_->Size(size) == platform::kNoError && size == length &&
                    file_->Removed(removed) == platform::kNoError && !removed &&
                    platform::Platform().files->Remove(path_) == platform::kNoError;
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
