#include "runtime/text_file.h"

#include <algorithm>
#include <cstring>

#include "platform/services.h"
#include "runtime/file_name.h"
#include "runtime/numbers.h"

namespace runtime {
namespace {
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
constexpr platform::DosError kInvalidNumericFormat = 106;

// A token from a file, fit for a line on the sysop's terminal.
std::string Printable(std::string_view token) {
  constexpr std::size_t kShown = 32;
  std::string text;
  for (const char c : token.substr(0, kShown)) text += c >= ' ' && c <= '~' ? c : '?';
  if (token.size() > kShown) text += "...";
  return text;
}
}  // namespace

void TextFile::Assign(std::string_view name) { name_ = CutFileName(name); }

void TextFile::Fail(platform::DosError error, std::string_view what, std::string_view reason) {
  if (error == platform::kNoError || IoErrorPending()) return;
  if (label_.empty()) {
    SetIoError(error);
    return;
  }
  platform::FileSystem& files = *platform::Platform().files;
  const std::string why = reason.empty() ? std::string(what) + ": " + files.LastFailure() : std::string(reason);
  SetIoError(error, label_ + ": " + files.HostPath(name_) + ": " + why);
}

void TextFile::Reset(LineEnds line_ends, IoCheck check, runtime::SourceLocation where) {
  if (!IoErrorPending()) {
    file_.reset();
    line_ends_ = line_ends;
    position_ = end_ = 0;
    next_cr_ = next_lf_ = next_mark_ = kUnknown;
    exhausted_ = false;
    if (!buffer_) buffer_.reset(new std::uint8_t[kBufferBytes]);
    const platform::DosError error = platform::Platform().files->Open(name_, platform::FileAccess::kReadOnly, file_);
    if (error != platform::kNoError) {
      file_.reset();
      Fail(error, "open");
    }
  }
  EndIo(check, where);
}

bool TextFile::Begin() {
  if (IoErrorPending()) return false;
  if (file_ == nullptr) {
    Fail(platform::kFileNotOpen, "use", "the file is not open");
    return false;
  }
  return true;
}

bool TextFile::Fill() {
  std::size_t got = 0;
  const platform::DosError error = file_->Read(std::span(buffer_.get(), kBufferBytes), got);
  if (error != platform::kNoError) {
    Fail(error, "read");
    exhausted_ = true;
    return false;
  }
  position_ = 0;
  end_ = got;
  next_cr_ = next_lf_ = next_mark_ = kUnknown;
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

std::size_t TextFile::NextOf(std::size_t& cached, std::uint8_t byte) {
  if (cached == kUnknown || cached < position_) {
    const void* found = std::memchr(buffer_.get() + position_, byte, end_ - position_);
    cached = found == nullptr ? end_ : static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - buffer_.get());
  }
  return cached;
}

std::size_t TextFile::FindStop() {
  std::size_t stop = std::min(NextOf(next_cr_, kCr), NextOf(next_mark_, kEndOfFileMark));
  if (line_ends_ == LineEnds::kCrOrLf) stop = std::min(stop, NextOf(next_lf_, kLf));
  return stop;
}

std::string_view TextFile::ReadLineView(std::size_t capacity, runtime::SourceLocation where) {
  std::string_view line;
  if (Begin()) {
    spill_.clear();
    bool spilled = false;
    while (Peek() != kNoByte) {
      const std::size_t start = position_;
      const std::size_t stop = FindStop();
      const char* const bytes = reinterpret_cast<const char*>(buffer_.get());
      const std::size_t kept = std::min(stop - start, capacity - std::min(capacity, spill_.size()));
      position_ = stop;
      const bool ends_here = stop != end_;
      // A line that runs over a refill, or whose CR is the buffer's last byte
      // (TakeLineEnd then refills it), is kept aside; any other is a view.
      if (!spilled && ends_here && stop + 1 < end_) {
        line = std::string_view(bytes + start, kept);
      } else {
        spill_.append(bytes + start, kept);
        spilled = true;
      }
      if (ends_here) {
        if (buffer_[stop] != kEndOfFileMark) TakeLineEnd();
        break;
      }
    }
    if (spilled) line = spill_;
  }
  EndIo(IoCheck::kChecked, where);
  return line;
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
      std::string reason = Printable(token.view());
      reason.insert(0, 1, '\'');
      reason.append("' is not a whole number");
      Fail(kInvalidNumericFormat, "read", reason);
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
    const platform::DosError error = file_->Close();
    file_.reset();
    Fail(error, "close");
  }
  EndIo(IoCheck::kChecked, where);
}

}  // namespace runtime
