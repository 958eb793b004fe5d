// Text files read line by line. A line ends at CR, and an LF right after it
// is skipped; character 26 ends the file; a line longer than its target is
// cut and the rest of it skipped. Files written on Linux end their lines with
// a lone LF, so a second mode lets a lone LF end a line too; the sysop's ANSI
// drawings keep the first mode, where a lone LF is data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/source_location.h"

#include "platform/file_system.h"
#include "runtime/counted_string.h"
#include "runtime/io_result.h"

namespace runtime {

enum class LineEnds {
  kCr,       // CR ends a line; a lone LF is data
  kCrOrLf,   // a lone LF ends a line as well
};

class TextFile {
 public:
  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  void Assign(std::string_view name);  // cut to 79 characters
  // A name read by other rules (a path from the command line, a drop file
  // in a directory given there), which the 79-character limit never cut.
  void Assign(std::string_view name, platform::NameRules rules) {
    name_ = std::string(name);
    rules_ = rules;
  }
  // Opens for reading. Unchecked, a failure is left for TakeIoError.
  void Reset(LineEnds line_ends, IoCheck check = IoCheck::kChecked,
             runtime::SourceLocation where = runtime::SourceLocation::current());
  bool IsOpen() const { return file_ != nullptr; }
  // Failures of this file come with words for the sysop, "LABEL: PATH:
  // WHAT FAILED", which a run-time error puts on standard error first.
  void SetLabel(std::string label) { label_ = std::move(label); }

  // At the end of the file, or at a character 26.
  bool Eof(runtime::SourceLocation where = runtime::SourceLocation::current());

  // Reads the next line into line (cut to its capacity) and moves past the
  // line end. At the end of the file the line is empty.
  template <std::size_t N>
  void ReadLine(CountedString<N>& line, runtime::SourceLocation where = runtime::SourceLocation::current()) {
    line.Assign(ReadLineView(N, where));
  }
  // The same for a target of capacity bytes, without a copy where the line
  // lies whole in the buffer. The view holds until the next operation.
  std::string_view ReadLineView(std::size_t capacity,
                                runtime::SourceLocation where = runtime::SourceLocation::current());
  // The lines ReadLineView would give one by one, at most max_lines of them,
  // as far as the block in the buffer goes: a screen's per-line work done
  // once per block. Stops before a character 26 or the end of the file, and
  // gives at least one line unless it is there. The views hold until the
  // next operation.
  void ReadLineViews(std::size_t capacity, std::size_t max_lines, std::vector<std::string_view>& lines,
                     runtime::SourceLocation where = runtime::SourceLocation::current());

  // Reads a whole number: codes 32 and below are skipped first, the number
  // ends at the next such code. At the end of the file it is 0; a token that
  // is no number is I/O error 106. The rest of the line is not skipped.
  std::int32_t ReadInteger(runtime::SourceLocation where = runtime::SourceLocation::current());
  // Moves past the next line end.
  void SkipLine(runtime::SourceLocation where = runtime::SourceLocation::current());

  void Close(runtime::SourceLocation where = runtime::SourceLocation::current());

  // The host file is read in blocks of this size. The buffer of a file that
  // goes is kept for the next one, so a screen shown again makes no pages.
  static constexpr std::size_t kBufferBytes = 1 << 16;

 private:
  static constexpr int kNoByte = -1;
  static constexpr std::size_t kUnknown = SIZE_MAX;

  // Where the run from from, in the buffer, stops: the next line end or
  // character 26, or end_.
  std::size_t StopFrom(std::size_t from);
  // The buffer's first character 26 from the position on, or end_; searched
  // for once per buffer.
  std::size_t Mark();
  // The next byte without taking it; kNoByte at the end of the data (a
  // character 26 is returned like any other byte).
  int Peek();
  void Advance() { ++position_; }
  bool AtLineEnd(int byte) const;
  // Takes the line end at the current position, if there is one. The LF
  // after a CR that is the buffer's last byte is skipped by the next refill.
  void TakeLineEnd();
  // Where the line end at at, which is in the buffer, ends.
  std::size_t PastLineEnd(std::size_t at);
  // The line from the current position, which is in the buffer, cut to
  // capacity, and its end taken. A line that runs to the end of the buffer
  // goes on after a refill.
  std::string_view NextLine(std::size_t capacity);
  // Such a line gathered in spill_ over as many refills as it runs.
  std::string_view SpillLine(std::size_t capacity);
  bool Fill();
  // Checked operations on a file that is not open fail; returns true when
  // the operation may go on.
  bool Begin();
  // Records a failure; reason defaults to the host's words.
  void Fail(platform::DosError error, std::string_view what, std::string_view reason = {});

  std::string name_;
  platform::NameRules rules_ = platform::NameRules::kDos;
  std::string label_;
  std::unique_ptr<platform::File> file_;
  LineEnds line_ends_ = LineEnds::kCr;
  std::unique_ptr<std::uint8_t[]> buffer_;  // kBufferBytes, left uninitialised
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  std::string spill_;  // a line that runs over a refill of the buffer
  bool exhausted_ = false;  // the host file has no more bytes
  bool lf_pending_ = false;  // the last block ended in a CR: an LF first in the next is its tail
  std::size_t mark_ = kUnknown;
};

}  // namespace runtime
