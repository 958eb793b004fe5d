#include "runtime/record_file.h"

#include <algorithm>
#include <cstring>

#include "platform/services.h"
#include "runtime/file_name.h"

namespace runtime {

void RecordFile::Assign(std::string_view name) { name_ = CutFileName(name); }

std::string RecordFile::HostPath() const { return platform::Platform().files->HostPath(name_); }

void RecordFile::Fail(platform::DosError error, const char* operation, std::string_view reason) {
  if (error == platform::kNoError || IoErrorPending()) return;
  if (label_.empty()) {
    SetIoError(error);
    return;
  }
  const std::string why = reason.empty() ? platform::Platform().files->LastFailure() : std::string(reason);
  SetIoError(error, label_ + ": " + HostPath() + ": " + operation + ": " + why);
}

void RecordFile::Open(std::size_t record_size, platform::FileAccess access, IoCheck check,
                      runtime::SourceLocation where) {
  if (!IoErrorPending()) {
    file_.reset();
    record_size_ = record_size;
    record_number_ = 0;
    block_size_ = 0;
    block_offset_ = host_offset_ = 0;
    const platform::DosError error = platform::Platform().files->Open(name_, access, file_);
    if (error != platform::kNoError) {
      file_.reset();
      Fail(error, "open");
    }
  }
  EndIo(check, where);
}

bool RecordFile::Begin() {
  if (IoErrorPending()) return false;
  if (file_ == nullptr) {
    Fail(platform::kFileNotOpen, "use", "the file is not open");
    return false;
  }
  return true;
}

bool RecordFile::LoadBlockAt(std::uint64_t offset) {
  block_size_ = 0;
  block_offset_ = offset;
  if (host_offset_ != offset) {
    const platform::DosError error = file_->Seek(offset);
    if (error != platform::kNoError) {
      Fail(error, "seek");
      return false;
    }
    host_offset_ = offset;
  }
  // Whole records only, so the next block starts where this one ends and
  // reading on needs no seek.
  const std::size_t capacity = std::max<std::size_t>(1, kBlockBytes / record_size_) * record_size_;
  if (block_capacity_ != capacity) {
    block_.reset(new std::uint8_t[capacity]);
    block_capacity_ = capacity;
  }
  std::size_t filled = 0;
  while (filled < capacity) {
    std::size_t got = 0;
    const platform::DosError error = file_->Read(std::span(block_.get() + filled, capacity - filled), got);
    if (error != platform::kNoError) {
      Fail(error, "read");
      return false;
    }
    if (got == 0) break;
    filled += got;
    host_offset_ += got;
  }
  block_size_ = filled;
  return true;
}

const std::uint8_t* RecordFile::TakeRecordFromFile(std::size_t size) {
  const std::uint64_t offset = std::uint64_t{record_number_} * record_size_;
  if (!LoadBlockAt(offset)) return nullptr;
  const std::uint64_t start = offset - block_offset_;
  if (start + size > block_size_) {
    Fail(platform::kDiskReadError, "read", "no whole record " + std::to_string(record_number_) + " there");
    return nullptr;
  }
  ++record_number_;
  return block_.get() + start;
}

void RecordFile::Read(std::span<std::uint8_t> record, IoCheck check, runtime::SourceLocation where) {
  if (Begin()) {
    if (const std::uint8_t* found = TakeRecord(record.size())) std::memcpy(record.data(), found, record.size());
  }
  EndIo(check, where);
}

std::span<const std::uint8_t> RecordFile::ReadInPlace(IoCheck check, runtime::SourceLocation where) {
  std::span<const std::uint8_t> record;
  if (Begin()) {
    if (const std::uint8_t* found = TakeRecord(record_size_)) record = {found, record_size_};
  }
  EndIo(check, where);
  return record;
}

std::span<const std::uint8_t> RecordFile::ReadManyInPlace(std::uint32_t max_records, IoCheck check,
                                                          runtime::SourceLocation where) {
  std::span<const std::uint8_t> records;
  if (Begin() && max_records > 0) {
    if (const std::uint8_t* first = TakeRecord(record_size_)) {
      // Blocks start on a record, so what follows the first is whole records
      // up to a partial one at the end of the file.
      const auto held = static_cast<std::size_t>(block_.get() + block_size_ - first) / record_size_;
      const std::size_t count = std::min<std::size_t>(held, max_records);
      record_number_ += static_cast<std::uint32_t>(count - 1);
      records = {first, count * record_size_};
    }
  }
  EndIo(check, where);
  return records;
}

void RecordFile::Write(std::span<const std::uint8_t> record, IoCheck check, runtime::SourceLocation where) {
  bytes_written_ = 0;
  if (Begin()) {
    block_size_ = 0;  // the buffered copy may now be stale
    const std::uint64_t offset = std::uint64_t{record_number_} * record_size_;
    platform::DosError error = platform::kNoError;
    const char* operation = "seek";
    if (host_offset_ != offset) {
      error = file_->Seek(offset);
      if (error == platform::kNoError) host_offset_ = offset;
    }
    if (error == platform::kNoError) {
      operation = "write";
      std::size_t put = 0;
      error = file_->Write(record, put);
      host_offset_ += put;
      bytes_written_ = put;
      if (error == platform::kNoError && put != record.size()) {
        Fail(platform::kDiskWriteError, operation, "the disk took " + std::to_string(put) + " of " +
                                                       std::to_string(record.size()) + " bytes");
      }
    }
    if (error == platform::kNoError && bytes_written_ == record.size()) ++record_number_;
    Fail(error, operation);
  }
  EndIo(check, where);
}

void RecordFile::Seek(std::uint32_t record_number, IoCheck check, runtime::SourceLocation where) {
  if (Begin()) record_number_ = record_number;
  EndIo(check, where);
}

void RecordFile::Sync(IoCheck check, runtime::SourceLocation where) {
  if (Begin()) Fail(file_->Sync(), "fsync");
  EndIo(check, where);
}

void RecordFile::Lock(LockKind kind, const LockWait& wait, IoCheck check, runtime::SourceLocation where) {
  if (Begin()) {
    block_size_ = 0;
    Fail(file_->Lock(kind, wait), "lock");
  }
  EndIo(check, where);
}

void RecordFile::Unlock(IoCheck check, runtime::SourceLocation where) {
  if (Begin()) Fail(file_->Unlock(), "unlock");
  EndIo(check, where);
}

std::uint64_t RecordFile::FileSize(IoCheck check, runtime::SourceLocation where) {
  std::uint64_t bytes = 0;
  if (Begin()) Fail(file_->Size(bytes), "fstat");
  EndIo(check, where);
  return bytes;
}

void RecordFile::Truncate(std::uint64_t bytes, IoCheck check, runtime::SourceLocation where) {
  if (Begin()) {
    block_size_ = 0;
    Fail(file_->Truncate(bytes), "ftruncate");
  }
  EndIo(check, where);
}

void RecordFile::Close(IoCheck check, runtime::SourceLocation where) {
  if (Begin()) {
    const platform::DosError error = file_->Close();
    file_.reset();
    block_size_ = 0;
    Fail(error, "close");
  }
  EndIo(check, where);
}

}  // namespace runtime
