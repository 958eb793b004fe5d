// Files of fixed-size records, opened for reading and writing, addressed by
// record number. Reads go through a block buffer so that a search through a
// large file costs few system calls; a write goes straight to its record.
#pragma once

#include <cstdint>
#include <memory>
#include "runtime/source_location.h"
#include <span>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "runtime/io_result.h"

namespace runtime {

// Locks as the layers above name them.
using LockKind = platform::LockKind;
using LockWait = platform::LockWait;

class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  void Assign(std::string_view name);  // cut to 79 characters
  // A name from a command line, which the 79-character limit never cut.
  void AssignWhole(std::string_view name) { name_ = std::string(name); }
  // Opens for reading and writing; never creates the file.
  void Reset(std::size_t record_size, IoCheck check = IoCheck::kChecked,
             runtime::SourceLocation where = runtime::SourceLocation::current()) {
    Open(record_size, platform::FileAccess::kReadWrite, check, where);
  }
  // The same, making an empty file when there is none.
  void ResetCreating(std::size_t record_size, IoCheck check = IoCheck::kChecked,
                     runtime::SourceLocation where = runtime::SourceLocation::current()) {
    Open(record_size, platform::FileAccess::kReadWriteCreate, check, where);
  }
  // Opens for reading only: writes fail with 5 (access denied).
  void ResetReadOnly(std::size_t record_size, IoCheck check = IoCheck::kChecked,
                     runtime::SourceLocation where = runtime::SourceLocation::current()) {
    Open(record_size, platform::FileAccess::kReadOnly, check, where);
  }
  bool IsOpen() const { return file_ != nullptr; }

  // Failures of this file come with words for the sysop, "LABEL: PATH:
  // OPERATION: REASON", which a run-time error puts on standard error and
  // IoFailure() gives until the error is taken; unlabelled ones come bare.
  void SetLabel(std::string label) { label_ = std::move(label); }
  // The file's path as the host sees it.
  std::string HostPath() const;

  // The record at the current position; a missing or partial record is
  // I/O error 100. Moves to the next record.
  void Read(std::span<std::uint8_t> record, IoCheck check = IoCheck::kChecked,
            runtime::SourceLocation where = runtime::SourceLocation::current());
  // The same without a copy: the record where it lies in the block buffer,
  // valid until the next operation on the file; empty when Read would fail.
  std::span<const std::uint8_t> ReadInPlace(IoCheck check = IoCheck::kChecked,
                                            runtime::SourceLocation where = runtime::SourceLocation::current());
  // The records from the current one on that the block buffer holds whole,
  // at most max_records and at least one unless ReadInPlace would fail, in
  // one span, valid until the next operation; moves past them. For a search
  // that looks at every record.
  std::span<const std::uint8_t> ReadManyInPlace(std::uint32_t max_records, IoCheck check = IoCheck::kChecked,
                                                runtime::SourceLocation where = runtime::SourceLocation::current());
  // Writes the record at the current position, as one write; a short write is
  // I/O error 101. Moves to the next record.
  void Write(std::span<const std::uint8_t> record, IoCheck check = IoCheck::kChecked,
             runtime::SourceLocation where = runtime::SourceLocation::current());
  // How many bytes of the record the last Write put in the file, from its
  // start: all of them unless it failed.
  std::size_t BytesWritten() const { return bytes_written_; }
  // Moves to a record, counted from 0.
  void Seek(std::uint32_t record_number, IoCheck check = IoCheck::kChecked,
            runtime::SourceLocation where = runtime::SourceLocation::current());
  // Forces written records to the disk.
  void Sync(IoCheck check = IoCheck::kChecked, runtime::SourceLocation where = runtime::SourceLocation::current());
  void Close(IoCheck check = IoCheck::kChecked, runtime::SourceLocation where = runtime::SourceLocation::current());

  // A lock on the whole file (see platform::File::Lock); what was read
  // before it may have changed, so nothing read is kept.
  void Lock(LockKind kind, const LockWait& wait, IoCheck check = IoCheck::kChecked,
            runtime::SourceLocation where = runtime::SourceLocation::current());
  void Unlock(IoCheck check = IoCheck::kChecked, runtime::SourceLocation where = runtime::SourceLocation::current());
  // The file's length in bytes.
  std::uint64_t FileSize(IoCheck check = IoCheck::kChecked,
                         runtime::SourceLocation where = runtime::SourceLocation::current());
  // Cuts the file to bytes long.
  void Truncate(std::uint64_t bytes, IoCheck check = IoCheck::kChecked,
                runtime::SourceLocation where = runtime::SourceLocation::current());

  // Lets go of the file without the checks of Close.
  void Abandon() {
    file_.reset();
    block_size_ = 0;
  }

  std::uint32_t Position() const { return record_number_; }

 private:
  static constexpr std::size_t kBlockBytes = 1 << 17;

  void Open(std::size_t record_size, platform::FileAccess access, IoCheck check, runtime::SourceLocation where);
  bool Begin();
  // Makes the record at record_number_ available in the block buffer.
  bool LoadBlockAt(std::uint64_t offset);
  // Records a failure of operation; reason defaults to the host's words.
  void Fail(platform::DosError error, const char* operation, std::string_view reason = {});
  // The next size bytes at the current record, moving past it; null with the
  // I/O error set when they are not all there. Inline for a record already
  // in the block, which nearly every one is.
  const std::uint8_t* TakeRecord(std::size_t size) {
    const std::uint64_t offset = std::uint64_t{record_number_} * record_size_;
    if (offset < block_offset_ || offset + size > block_offset_ + block_size_) return TakeRecordFromFile(size);
    ++record_number_;
    return block_.get() + (offset - block_offset_);
  }
  // The same for a record the block does not hold.
  const std::uint8_t* TakeRecordFromFile(std::size_t size);

  std::string name_;
  std::string label_;
  std::unique_ptr<platform::File> file_;
  std::size_t bytes_written_ = 0;
  std::size_t record_size_ = 0;
  std::uint32_t record_number_ = 0;
  // Read into straight from the file: no bytes are set before the read.
  std::unique_ptr<std::uint8_t[]> block_;
  std::size_t block_capacity_ = 0;
  std::size_t block_size_ = 0;      // bytes of it that hold the file's
  std::uint64_t block_offset_ = 0;  // file offset of block_[0]
  std::uint64_t host_offset_ = 0;   // where the host file stands now
};

}  // namespace runtime
