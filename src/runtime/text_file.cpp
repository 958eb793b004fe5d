#include "runtime/text_file.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/services.h"
#include "runtime/file_name.h"
#include "runtime/numbers.h"

namespace runtime {
namespace {
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kEndOfFileMark = 26;
constexpr platform::DosError kInvalidNumericFormat = 106;

// The first CR, LF or character 26 from from on, or end: one pass for the
// three, sixteen bytes at a time where the machine can. For the short lines
// of text files; a CR alone is found faster by memchr.
std::size_t FirstCrLfOrMark(const std::uint8_t* bytes, std::size_t from, std::size_t end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
  const __m128i mark = _mm_set1_epi8(static_cast<char>(kEndOfFileMark));
  for (; end - from >= 16; from += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf)),
                                      _mm_cmpeq_epi8(chunk, mark));
    if (const int mask = _mm_movemask_epi8(hits); mask != 0) {
      return from + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    }
  }
#endif
  for (; from < end; ++from) {
    const std::uint8_t byte = bytes[from];
    if (byte == kCr || byte == kLf || byte == kEndOfFileMark) break;
  }
  return from;
}

// The first byte in [from, to), or to.
std::size_t Find(const std::uint8_t* bytes, std::size_t from, std::size_t to, std::uint8_t byte) {
  const void* found = std::memchr(bytes + from, byte, to - from);
  return found == nullptr ? to : static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - bytes);
}

// The buffer of the last file that went, for the next to open.
std::unique_ptr<std::uint8_t[]> spare_buffer;

// A token from a file, fit for a line on the sysop's terminal.
std::string Printable(std::string_view token) {
  constexpr std::size_t kShown = 32;
  std::string text;
  for (const char c : token.substr(0, kShown)) text += c >= ' ' && c <= '~' ? c : '?';
  if (token.size() > kShown) text += "...";
  return text;
}
}  // namespace

TextFile::~TextFile() {
  if (buffer_ && !spare_buffer) spare_buffer = std::move(buffer_);
}

void TextFile::Assign(std::string_view name) {
  name_ = CutFileName(name);
  rules_ = platform::NameRules::kDos;
}

void TextFile::Fail(platform::DosError error, std::string_view what, std::string_view reason) {
  if (error == platform::kNoError || IoErrorPending()) return;
  if (label_.empty()) {
    SetIoError(error);
    return;
  }
  platform::FileSystem& files = *platform::Platform().files;
  const std::string why = reason.empty() ? std::string(what) + ": " + files.LastFailure() : std::string(reason);
  SetIoError(error, label_ + ": " + files.HostPath(name_, rules_) + ": " + why);
}

void TextFile::Reset(LineEnds line_ends, IoCheck check, runtime::SourceLocation where) {
  if (!IoErrorPending()) {
    file_.reset();
    line_ends_ = line_ends;
    position_ = end_ = 0;
    exhausted_ = lf_pending_ = false;
    mark_ = kUnknown;
    if (!buffer_) buffer_ = std::move(spare_buffer);
    if (!buffer_) buffer_.reset(new std::uint8_t[kBufferBytes]);
    const platform::DosError error =
        platform::Platform().files->Open(name_, platform::FileAccess::kReadOnly, file_, rules_);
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
  if (got == 0) exhausted_ = true;
  mark_ = kUnknown;
  if (lf_pending_ && got != 0 && buffer_[0] == kLf) position_ = 1;
  lf_pending_ = false;
  return got != 0;
}

int TextFile::Peek() {
  // A refill may bring only the LF it skips.
  while (position_ >= end_) {
    if (exhausted_ || !Fill()) return kNoByte;
  }
  return buffer_[position_];
}

bool TextFile::AtLineEnd(int byte) const {
  return byte == kCr || (line_ends_ == LineEnds::kCrOrLf && byte == kLf);
}

std::size_t TextFile::PastLineEnd(std::size_t at) {
  if (buffer_[at++] != kCr) return at;
  // Not refilled here, so the line just read stays in the buffer.
  if (at == end_) {
    lf_pending_ = true;
  } else if (buffer_[at] == kLf) {
    ++at;
  }
  return at;
}

void TextFile::TakeLineEnd() {
  const int byte = Peek();
  if (byte == kCr || (byte == kLf && line_ends_ == LineEnds::kCrOrLf)) position_ = PastLineEnd(position_);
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

std::size_t TextFile::Mark() {
  // Reading never passes a character 26: one found stays ahead.
  if (mark_ == kUnknown) mark_ = Find(buffer_.get(), position_, end_, kEndOfFileMark);
  return mark_;
}

std::size_t TextFile::StopFrom(std::size_t from) {
  if (line_ends_ == LineEnds::kCrOrLf) return FirstCrLfOrMark(buffer_.get(), from, end_);
  return Find(buffer_.get(), from, Mark(), kCr);
}

std::string_view TextFile::NextLine(std::size_t capacity) {
  const std::size_t start = position_;
  const std::size_t stop = StopFrom(position_);
  if (stop == end_) return SpillLine(capacity);
  position_ = stop;
  if (buffer_[stop] != kEndOfFileMark) TakeLineEnd();
  return {reinterpret_cast<const char*>(buffer_.get()) + start, std::min(stop - start, capacity)};
}

std::string_view TextFile::SpillLine(std::size_t capacity) {
  spill_.clear();
  while (Peek() != kNoByte) {
    const std::size_t start = position_;
    const std::size_t stop = StopFrom(position_);
    const std::size_t kept = std::min(stop - start, capacity - std::min(capacity, spill_.size()));
    spill_.append(reinterpret_cast<const char*>(buffer_.get()) + start, kept);
    position_ = stop;
    if (stop != end_) {
      if (buffer_[stop] != kEndOfFileMark) TakeLineEnd();
      break;
    }
  }
  return spill_;
}

std::string_view TextFile::ReadLineView(std::size_t capacity, runtime::SourceLocation where) {
  std::string_view line;
  if (Begin() && Peek() != kNoByte) line = NextLine(capacity);
  EndIo(IoCheck::kChecked, where);
  return line;
}

void TextFile::ReadLineViews(std::size_t capacity, std::size_t max_lines, std::vector<std::string_view>& lines,
                             runtime::SourceLocation where) {
  lines.clear();
  // Only the first line may refill the buffer: the others' views are in it.
  if (Begin() && max_lines > 0 && Peek() != kNoByte && Peek() != kEndOfFileMark) {
    lines.push_back(NextLine(capacity));
    // The rest in one pass over the buffer.
    const char* const bytes = reinterpret_cast<const char*>(buffer_.get());
    auto take_lines = [&](auto stop_from) {
      std::size_t at = position_;
      while (lines.size() < max_lines && at < end_) {
        const std::size_t stop = stop_from(at);
        // A line that runs on into the next buffer is the next batch's.
        // A character 26 first on a line leaves no line; one after text ends it.
        if (stop == end_ || (stop == at && buffer_[stop] == kEndOfFileMark)) break;
        lines.emplace_back(bytes + at, std::min(stop - at, capacity));
        at = stop;
        if (buffer_[stop] == kEndOfFileMark) break;
        at = PastLineEnd(at);
      }
      position_ = at;
    };
    // The mode chosen once for the block, not once a line.
    if (line_ends_ == LineEnds::kCrOrLf) {
      take_lines([&](std::size_t at) { return FirstCrLfOrMark(buffer_.get(), at, end_); });
    } else {
      const std::size_t mark = Mark();
      take_lines([&](std::size_t at) { return Find(buffer_.get(), at, mark, kCr); });
    }
  }
  EndIo(IoCheck::kChecked, where);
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
