// Any bytes as a text file, read by runtime::TextFile in both line-end modes:
// whole files line by line into strings of 1, 35 and 255 characters, then a
// mix of ReadLine, ReadInteger, SkipLine and Eof chosen by the bytes
// themselves. Each result is held against the documented reading.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "runtime/halt.h"
#include "runtime/text_file.h"

namespace {

constexpr const char* kFileName = "C:\\TEXT.TXT";

std::string ReadLineOf(runtime::TextFile& file, std::size_t capacity) {
  switch (capacity) {
    case 1: {
      runtime::CountedString<1> line;
      file.ReadLine(line);
      return line.str();
    }
    case 35: {
      runtime::CountedString<35> line;
      file.ReadLine(line);
      return line.str();
    }
    default: {
      runtime::CountedString<255> line;
      file.ReadLine(line);
      return line.str();
    }
  }
}

// context() gives the failure's context.
template <typename Context>
void CheckLine(const std::string& line, std::size_t capacity, runtime::LineEnds mode, const Context& context) {
  FUZZ_CHECK(line.size() <= capacity, context());
  FUZZ_CHECK(line.find('\r') == std::string::npos, context());
  if (mode == runtime::LineEnds::kCrOrLf) FUZZ_CHECK(line.find('\n') == std::string::npos, context());
}

void ReadWholeFile(std::string_view bytes, runtime::LineEnds mode, std::size_t capacity) {
  const std::string context = "mode " + std::to_string(static_cast<int>(mode)) + ", capacity " +
                              std::to_string(capacity) + ", file \"" + fuzzing::Printable(bytes) + "\"";
  fuzzing::ReferenceText reference(bytes, mode == runtime::LineEnds::kCrOrLf);
  const int status = runtime::RunProgram([&] {
    runtime::TextFile file;
    file.Assign(kFileName);
    file.Reset(mode);
    // Every line but one at the end takes at least one byte.
    std::size_t lines = 0;
    while (!file.Eof()) {
      FUZZ_CHECK(++lines <= bytes.size(), context);
      FUZZ_CHECK(!reference.Eof(), context);
      const std::string line = ReadLineOf(file, capacity);
      CheckLine(line, capacity, mode, [&] { return context; });
      FUZZ_CHECK(line == reference.ReadLine(capacity), context + ", line " + std::to_string(lines));
    }
    FUZZ_CHECK(reference.Eof(), context);
    // At the end a line is empty, and the end stays.
    FUZZ_CHECK(ReadLineOf(file, capacity).empty(), context);
    FUZZ_CHECK(file.Eof(), context);
    file.Close();
  });
  FUZZ_CHECK(status == 0, context + ", status " + std::to_string(status));
}

void ReadMixed(std::string_view bytes, runtime::LineEnds mode) {
  const std::string context = "mixed, mode " + std::to_string(static_cast<int>(mode)) + ", file \"" +
                              fuzzing::Printable(bytes) + "\"";
  fuzzing::ReferenceText reference(bytes, mode == runtime::LineEnds::kCrOrLf);
  bool expect_error = false;
  const int status = runtime::RunProgram([&] {
    runtime::TextFile file;
    file.Assign(kFileName);
    file.Reset(mode);
    for (std::size_t step = 0; step < bytes.size() + 4; ++step) {
      // Built only for a failure: a copy of the file's text at every step
      // would make a long file's run quadratic.
      const auto where = [&] { return context + ", step " + std::to_string(step); };
      const auto choice = static_cast<std::uint8_t>(bytes[step % bytes.size()] + step);
      switch (choice % 6) {
        case 0:
        case 1:
        case 2: {
          const std::size_t capacity = choice % 6 == 0 ? 1 : choice % 6 == 1 ? 35 : 255;
          const std::string line = ReadLineOf(file, capacity);
          CheckLine(line, capacity, mode, where);
          FUZZ_CHECK(line == reference.ReadLine(capacity), where());
          break;
        }
        case 3: {
          bool bad = false;
          const std::int32_t expected = reference.ReadInteger(bad);
          expect_error = bad;
          const std::int32_t value = file.ReadInteger();
          FUZZ_CHECK(!bad, where() + ": ReadInteger took a token that is no number");
          FUZZ_CHECK(value == expected, where());
          break;
        }
        case 4:
          file.SkipLine();
          reference.SkipLine();
          break;
        default:
          FUZZ_CHECK(file.Eof() == reference.Eof(), where());
          break;
      }
    }
    // Skipping lines reaches the end, whatever the steps left.
    for (std::size_t lines = 0; !file.Eof(); ++lines) {
      FUZZ_CHECK(lines <= bytes.size(), context + ": the end was not reached");
      file.SkipLine();
      reference.SkipLine();
    }
    FUZZ_CHECK(reference.Eof(), context);
  });
  if (expect_error) {
    FUZZ_CHECK(status == 106, context + ", status " + std::to_string(status));
  } else {
    FUZZ_CHECK(status == 0, context + ", status " + std::to_string(status));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  testing_support::FakePlatform fakes;
  fakes.Install();
  fakes.files.AddFile(kFileName, bytes);
  for (const runtime::LineEnds mode : {runtime::LineEnds::kCr, runtime::LineEnds::kCrOrLf}) {
    for (const std::size_t capacity : {1, 35, 255}) ReadWholeFile(bytes, mode, capacity);
    if (!bytes.empty()) ReadMixed(bytes, mode);
  }
  return 0;
}
