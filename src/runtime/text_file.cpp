#include "runtime/text_file.h"

#include <algorithm>

#include "platform/services.h"
#include "runtime/file_name.h"
#include "runtime/numbers.h"

namespace runtime {
namespace {
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
constexpr platform::DosError kInvalidNumericFormat = 106;
}  // namespace

void TextFile::Assign(std::string_view name) { name_ = CutFileName(name); }

void TextFile::Reset(LineEnds line_ends, IoCheck check, runtime::SourceLocation where) {
  if (!IoErrorPending()) {
    file_.reset();
    line_ends_ = line_ends;
    position_ = end_ = 0;
    exhausted_ = false;
    SetIoError(platform::Platform().files->Open(name_, platform::FileAccess::kReadOnly, file_));
    if (IoErrorPending()) file_.reset();
  }
  EndIo(check, where);
}

bool TextFile::Begin() {
  if (IoErrorPending()) return false;
  if (file_ == nullptr) {
    SetIoError(platform::kFileNotOpen);
    return false;
  }
  return true;
}

bool TextFile::Fill() {
  std::size_t got = 0;
  const platform::DosError error = file_->Read(buffer_, got);
  if (error != platform::kNoError) {
    SetIoError(error);
    exhausted_ = true;
    return false;
  }
  position_ = 0;
  end_ = got;
  if (got == 0) exhausted_ = true;
  return got != 0;
}

int TextFile::Peek() {
  if (position_ < end_) return buffer_[position_];
  if (exhausted_ || !Fill()) return kNoByte;
  return buffer_[position_];
}

bool TextFile::AtLineEnd(int byte) const {
  return byte == kCr || (line_ends_ == LineEnds::kCrOrLf && byte == kLf);
}

void TextFile::TakeLineEnd() {
  const int byte = Peek();
  if (byte == kCr) {
    Advance();
    if (Peek() == kLf) Advance();
  } else if (byte == kLf && line_ends_ == LineEnds::kCrOrLf) {
    Advance();
  }
}

bool TextFile::Eof(runtime::SourceLocation where) {
  bool at_end = true;
  if (Begin()) {
    const int byte = Peek();
    at_end = byte == kNoByte || byte == kEndOfFileMark;
  }
  EndIo(IoCheck::kChecked, where);
  return at_end;
}

std::size_t TextFile::ReadLineInto(char* bytes, std::size_t capacity, runtime::SourceLocation where) {
  std::size_t length = 0;
  if (Begin()) {
    // Whole runs of the buffer at a time: screens are shown at line speed.
    while (Peek() != kNoByte) {
      const std::uint8_t* const start = buffer_.data() + position_;
      const std::uint8_t* const end = buffer_.data() + end_;
      const std::uint8_t* stop = start;
      while (stop != end && *stop != kCr && *stop != kEndOfFileMark &&
             !(*stop == kLf && line_ends_ == LineEnds::kCrOrLf)) {
        ++stop;
      }
      const std::size_t run = static_cast<std::size_t>(stop - start);
      const std::size_t kept = std::min(run, capacity - length);
      std::copy_n(start, kept, bytes + length);
      length += kept;
      position_ += run;
      if (stop != end) {
        if (*stop != kEndOfFileMark) TakeLineEnd();
        break;
      }
    }
  }
  EndIo(IoCheck::kChecked, where);
  return length;
}

std::int32_t TextFile::ReadInteger(runtime::SourceLocation where) {
  std::int32_t value = 0;
  if (Begin()) {
    int byte = Peek();
    while (byte != kNoByte && byte != kEndOfFileMark && byte <= ' ') {
      Advance();
      byte = Peek();
    }
    String255 token;
    bool too_long = false;
    while (byte != kNoByte && byte > ' ') {
      if (token.size() == token.kCapacity) too_long = true;
      token.Append(static_cast<char>(byte));
      Advance();
      byte = Peek();
    }
    if (!token.empty() && (too_long || ParseInteger(token.view(), value) != 0)) {
      value = 0;
      SetIoError(kInvalidNumericFormat);
    }
  }
  EndIo(IoCheck::kChecked, where);
  return value;
}

void TextFile::SkipLine(runtime::SourceLocation where) {
  if (Begin()) {
    for (int byte = Peek(); byte != kNoByte && byte != kEndOfFileMark; byte = Peek()) {
      if (AtLineEnd(byte)) {
        TakeLineEnd();
        break;
      }
      Advance();
    }
  }
  EndIo(IoCheck::kChecked, where);
}

void TextFile::Close(runtime::SourceLocation where) {
  if (Begin()) {
    SetIoError(file_->Close());
    file_.reset();
  }
  EndIo(IoCheck::kChecked, where);
}

}  // namespace runtime
