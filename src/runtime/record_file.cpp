#include "runtime/record_file.h"

#include <algorithm>
#include <cstring>

#include "platform/services.h"
#include "runtime/file_name.h"

namespace runtime {

void RecordFile::Assign(std::string_view name) { name_ = CutFileName(name); }

void RecordFile::Open(std::size_t record_size, platform::FileAccess access, IoCheck check,
                      runtime::SourceLocation where) {
  if (!IoErrorPending()) {
    file_.reset();
    record_size_ = record_size;
    record_number_ = 0;
    block_size_ = 0;
    block_offset_ = host_offset_ = 0;
    SetIoError(platform::Platform().files->Open(name_, access, file_));
    if (IoErrorPending()) file_.reset();
  }
  EndIo(check, where);
}

bool RecordFile::Begin() {
  if (IoErrorPending()) return false;
  if (file_ == nullptr) {
    SetIoError(platform::kFileNotOpen);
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
      SetIoError(error);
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
      SetIoError(error);
      return false;
    }
    if (got == 0) break;
    filled += got;
    host_offset_ += got;
  }
  block_size_ = filled;
  return true;
}

const std::uint8_t* RecordFile::TakeRecord(std::size_t size) {
  const std::uint64_t offset = std::uint64_t{record_number_} * record_size_;
  const bool buffered = offset >= block_offset_ && offset + size <= block_offset_ + block_size_;
  if (!buffered && !LoadBlockAt(offset)) return nullptr;
  const std::uint64_t start = offset - block_offset_;
  if (start + size > block_size_) {
    SetIoError(platform::kDiskReadError);
    return nullptr;
  }
  ++record_number_;
  return block_.get() + start;
}

void RecordFile::Read(std::span<std::uint8_t> record, runtime::SourceLocation where) {
  if (Begin()) {
    if (const std::uint8_t* found = TakeRecord(record.size())) std::memcpy(record.data(), found, record.size());
  }
  EndIo(IoCheck::kChecked, where);
}

std::span<const std::uint8_t> RecordFile::ReadInPlace(runtime::SourceLocation where) {
  std::span<const std::uint8_t> record;
  if (Begin()) {
    if (const std::uint8_t* found = TakeRecord(record_size_)) record = {found, record_size_};
  }
  EndIo(IoCheck::kChecked, where);
  return record;
}

void RecordFile::Write(std::span<const std::uint8_t> record, runtime::SourceLocation where) {
  if (Begin()) {
    block_size_ = 0;  // the buffered copy may now be stale
    const std::uint64_t offset = std::uint64_t{record_number_} * record_size_;
    platform::DosError error = platform::kNoError;
    if (host_offset_ != offset) {
      error = file_->Seek(offset);
      if (error == platform::kNoError) host_offset_ = offset;
    }
    if (error == platform::kNoError) {
      std::size_t put = 0;
      error = file_->Write(record, put);
      host_offset_ += put;
      if (error == platform::kNoError && put != record.size()) error = platform::kDiskWriteError;
    }
    if (error == platform::kNoError) ++record_number_;
    SetIoError(error);
  }
  EndIo(IoCheck::kChecked, where);
}

void RecordFile::Seek(std::uint32_t record_number, runtime::SourceLocation where) {
  if (Begin()) record_number_ = record_number;
  EndIo(IoCheck::kChecked, where);
}

void RecordFile::Sync(runtime::SourceLocation where) {
  if (Begin()) SetIoError(file_->Sync());
  EndIo(IoCheck::kChecked, where);
}

void RecordFile::Lock(LockKind kind, runtime::SourceLocation where) {
  if (Begin()) {
    block_size_ = 0;
    SetIoError(file_->Lock(kind));
  }
  EndIo(IoCheck::kChecked, where);
}

void RecordFile::Unlock(runtime::SourceLocation where) {
  if (Begin()) SetIoError(file_->Unlock());
  EndIo(IoCheck::kChecked, where);
}

std::uint64_t RecordFile::FileSize(runtime::SourceLocation where) {
  std::uint64_t bytes = 0;
  if (Begin()) SetIoError(file_->Size(bytes));
  EndIo(IoCheck::kChecked, where);
  return bytes;
}

void RecordFile::Close(runtime::SourceLocation where) {
  if (Begin()) {
    SetIoError(file_->Close());
    file_.reset();
    block_size_ = 0;
  }
  EndIo(IoCheck::kChecked, where);
}

}  // namespace runtime
