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
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  void Assign(std::string_view name);  // cut to 79 characters
  // A name from the command line, which the 79-character limit never cut.
  void AssignWhole(std::string_view name) { name_ = std::string(name); }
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

  // Reads a whole number: codes 32 and below are skipped first, the number
  // ends at the next such code. At the end of the file it is 0; a token that
  // is no number is I/O error 106. The rest of the line is not skipped.
  std::int32_t ReadInteger(runtime::SourceLocation where = runtime::SourceLocation::current());
  // Moves past the next line end.
  void SkipLine(runtime::SourceLocation where = runtime::SourceLocation::current());

  void Close(runtime::SourceLocation where = runtime::SourceLocation::current());

  // The host file is read in blocks of this size.
  static constexpr std::size_t kBufferBytes = 1 << 16;

 private:
  static constexpr std::uint8_t kEndOfFileMark = 26;
  static constexpr int kNoByte = -1;
  static constexpr std::size_t kUnknown = SIZE_MAX;

  // Where the run from position_ stops: the next line end or character 26,
  // or end_. Each stop byte is searched for once per buffer, not per line.
  std::size_t FindStop();
  std::size_t NextOf(std::size_t& cached, std::uint8_t byte);
  // The next byte without taking it; kNoByte at the end of the data (a
  // character 26 is returned like any other byte).
  int Peek();
  void Advance() { ++position_; }
  bool AtLineEnd(int byte) const;
  // Takes the line end at the current position, if there is one.
  void TakeLineEnd();
  bool Fill();
  // Checked operations on a file that is not open fail; returns true when
  // the operation may go on.
  bool Begin();
  // Records a failure; reason defaults to the host's words.
  void Fail(platform::DosError error, std::string_view what, std::string_view reason = {});

  std::string name_;
  std::string label_;
  std::unique_ptr<platform::File> file_;
  LineEnds line_ends_ = LineEnds::kCr;
  std::unique_ptr<std::uint8_t[]> buffer_;  // kBufferBytes, left uninitialised
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  std::size_t next_cr_ = kUnknown;
  std::size_t next_lf_ = kUnknown;
  std::size_t next_mark_ = kUnknown;
  std::string spill_;  // a line that runs over a refill of the buffer
  bool exhausted_ = false;  // the host file has no more bytes
};

}  // namespace runtime
