#include "runtime/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/halt.h"
#include "support/fake_platform.h"

namespace runtime {
namespace {

using testing_support::FakeFileCall;

struct LineCase {
  const char* name;
  std::string bytes;
  LineEnds mode;
  std::vector<std::string> lines;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class TextFileLinesTest : public ::testing::TestWithParam<LineCase> {
 protected:
  void SetUp() override { fakes.Install(); }
  testing_support::FakePlatform fakes;
};

TEST_P(TextFileLinesTest, ReadsTheLinesUntilEndOfFile) {
  const LineCase& c = GetParam();
  fakes.files.AddFile("T.TXT", c.bytes);
  std::vector<std::string> lines;
  ASSERT_EQ(RunProgram([&] {
              TextFile file;
              file.Assign("T.TXT");
              file.Reset(c.mode);
              while (!file.Eof()) {
                String255 line;
                file.ReadLine(line);
                lines.push_back(line.str());
              }
              file.Close();
            }),
            0);
  EXPECT_EQ(lines, c.lines);
}

// The same lines a block at a time, in batches of every size that matters:
// one, a few, and more than a buffer holds. Each batch's views are read only
// after the whole batch is in, so a batch that refilled the buffer under an
// earlier line of its own shows.
TEST_P(TextFileLinesTest, BatchesGiveTheSameLines) {
  const LineCase& c = GetParam();
  fakes.files.AddFile("T.TXT", c.bytes);
  for (const std::size_t most : {1, 2, 7, 100000}) {
    std::vector<std::string> lines;
    bool within_most = true;
    ASSERT_EQ(RunProgram([&] {
                TextFile file;
                file.Assign("T.TXT");
                file.Reset(c.mode);
                std::vector<std::string_view> batch;
                for (int guard = 0; !file.Eof() && guard < 1'000'000; ++guard) {
                  file.ReadLineViews(kMaxStringLength, most, batch);
                  within_most = within_most && !batch.empty() && batch.size() <= most;
                  lines.insert(lines.end(), batch.begin(), batch.end());
                }
                file.Close();
              }),
              0);
    EXPECT_EQ(lines, c.lines) << "batches of " << most;
    EXPECT_TRUE(within_most) << "batches of " << most;
  }
}

const std::string k300(300, 'x');
const std::string k70000(70000, 'g');
const std::string k255g(255, 'g');

// Lines of f's, CR LF ended, exactly length bytes (at least 2), so that what
// follows starts at a chosen distance from the end of the reader's buffer.
struct Filler {
  std::string bytes;
  std::vector<std::string> lines;
};
Filler FillTo(std::size_t length) {
  Filler filler;
  while (filler.bytes.size() < length) {
    const std::size_t left = length - filler.bytes.size();
    const std::size_t line = left >= 102 ? 98 : left - 2;
    filler.lines.push_back(std::string(line, 'f'));
    filler.bytes += filler.lines.back() + "\r\n";
  }
  return filler;
}

// tail placed so that its byte at index at is the buffer's last byte.
LineCase AtBufferEnd(const char* name, std::size_t at, const std::string& tail, LineEnds mode,
                     std::vector<std::string> tail_lines) {
  Filler filler = FillTo(TextFile::kBufferBytes - 1 - at);
  filler.lines.insert(filler.lines.end(), tail_lines.begin(), tail_lines.end());
  return LineCase{name, filler.bytes + tail, mode, filler.lines};
}

INSTANTIATE_TEST_SUITE_P(
    LineRules, TextFileLinesTest,
    ::testing::Values(
        LineCase{"CrLf", "AB\r\nCD\r\n", LineEnds::kCr, {"AB", "CD"}},
        LineCase{"CrLfBothModes", "AB\r\nCD\r\n", LineEnds::kCrOrLf, {"AB", "CD"}},
        LineCase{"LoneCr", "AB\rCD", LineEnds::kCr, {"AB", "CD"}},
        LineCase{"LoneLfIsData", "AB\nCD\r\n", LineEnds::kCr, {"AB\nCD"}},
        LineCase{"LoneLfEndsLine", "AB\nCD\n", LineEnds::kCrOrLf, {"AB", "CD"}},
        LineCase{"LfAfterCrSkippedOnce", "AB\r\n\nCD", LineEnds::kCr, {"AB", "\nCD"}},
        LineCase{"EmptyLines", "\r\n\r\nX", LineEnds::kCr, {"", "", "X"}},
        LineCase{"CrCrLf", "AB\r\r\nCD", LineEnds::kCr, {"AB", "", "CD"}},
        LineCase{"CtrlZEndsTheFile", "AB\r\nC\x1a" "D\r\nEF\r\n", LineEnds::kCr, {"AB", "C"}},
        LineCase{"CtrlZAtLineStart", "AB\r\n\x1aZZ", LineEnds::kCrOrLf, {"AB"}},
        LineCase{"EmptyFile", "", LineEnds::kCr, {}},
        LineCase{"OneEmptyLine", "\r\n", LineEnds::kCr, {""}},
        LineCase{"NoFinalLineEnd", "AB", LineEnds::kCr, {"AB"}},
        LineCase{"LongLineIsCut", k300 + "\r\nNEXT", LineEnds::kCr, {std::string(255, 'x'), "NEXT"}},
        LineCase{"LongLfLineIsCut", k300 + "\nNEXT", LineEnds::kCrOrLf, {std::string(255, 'x'), "NEXT"}},
        LineCase{"NulIsData", std::string("A\0B\r\n", 5), LineEnds::kCr, {std::string("A\0B", 3)}},
        // A whole buffer follows, so a line left pointing into the old one shows.
        AtBufferEnd("CrLastInBufferLfFirstInNext", 2, "AB\r\n" + k70000, LineEnds::kCr, {"AB", k255g}),
        AtBufferEnd("CrLastInBufferCrOrLf", 2, "AB\r\n" + k70000, LineEnds::kCrOrLf, {"AB", k255g}),
        AtBufferEnd("LineRunsIntoTheNextBuffer", 1, "HEAD\r\nX", LineEnds::kCr, {"HEAD", "X"}),
        AtBufferEnd("LoneLfFirstInNextBuffer", 1, "AB\nCD", LineEnds::kCrOrLf, {"AB", "CD"}),
        AtBufferEnd("LoneLfDataAcrossBuffers", 1, "AB\nCD\r", LineEnds::kCr, {"AB\nCD"}),
        AtBufferEnd("LongLineCutAcrossBuffers", 100, k300 + "\r\nNEXT", LineEnds::kCr,
                    {std::string(255, 'x'), "NEXT"}),
        AtBufferEnd("CtrlZFirstInNextBuffer", 0, "A\x1a" "B\r\n", LineEnds::kCr, {"A"}),
        AtBufferEnd("CtrlZLastInBuffer", 1, "A\x1a" "B\r\n", LineEnds::kCr, {"A"}),
        AtBufferEnd("LfLastInBuffer", 3, "AB\r\nCD\r\n", LineEnds::kCr, {"AB", "CD"}),
        AtBufferEnd("CrFirstInNextBuffer", 1, "AB\r\nCD\r\n", LineEnds::kCrOrLf, {"AB", "CD"}),
        AtBufferEnd("CrLfEndsTheFileAcrossBuffers", 2, "AB\r\n", LineEnds::kCr, {"AB"}),
        AtBufferEnd("CrLastInBufferThenData", 2, "AB\rCD", LineEnds::kCrOrLf, {"AB", "CD"}),
        AtBufferEnd("CrLastInBufferThenEmptyLine", 2, "AB\r\rCD", LineEnds::kCr, {"AB", "", "CD"}),
        AtBufferEnd("CutAtTheBufferEnd", 254, k300 + "\r\nNEXT", LineEnds::kCr, {std::string(255, 'x'), "NEXT"}),
        AtBufferEnd("CutJustAfterTheBufferEnd", 255, k300 + "\r\nNEXT", LineEnds::kCrOrLf,
                    {std::string(255, 'x'), "NEXT"}),
        AtBufferEnd("CutLineCrLastInBuffer", 300, k300 + "\r\nNEXT", LineEnds::kCr, {std::string(255, 'x'), "NEXT"}),
        AtBufferEnd("CutLineEndsAcrossBuffers", 298, k300 + "\r\nNEXT", LineEnds::kCr,
                    {std::string(255, 'x'), "NEXT"}),
        AtBufferEnd("LineOf255EndsAtTheBufferEnd", 254, k255g + "\n" + "NEXT", LineEnds::kCrOrLf, {k255g, "NEXT"})),
    [](const auto& info) { return std::string(info.param.name); });

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override { fakes.Install(); }
  testing_support::FakePlatform fakes;
};

TEST_F(TextFileTest, ShortTargetIsCutAndTheRestOfTheLineSkipped) {
  fakes.files.AddFile("T.TXT", "ABCDEFG\r\nH\r\n");
  std::string first, second, third;
  ASSERT_EQ(RunProgram([&] {
              TextFile file;
              file.Assign("T.TXT");
              file.Reset(LineEnds::kCr);
              CountedString<5> line;
              file.ReadLine(line);
              first = line.str();
              file.ReadLine(line);
              second = line.str();
              file.ReadLine(line);  // past the end: empty
              third = line.str();
            }),
            0);
  EXPECT_EQ(first, "ABCDE");
  EXPECT_EQ(second, "H");
  EXPECT_EQ(third, "");
}

// A batch runs to the last line that ends in the buffer: the work per line
// is done once per block, not once per call.
TEST_F(TextFileTest, ABatchTakesEveryLineTheBufferHolds) {
  Filler filler = FillTo(TextFile::kBufferBytes + 4);  // the last line ends in the next buffer
  fakes.files.AddFile("T.TXT", filler.bytes);
  std::vector<std::size_t> sizes;
  ASSERT_EQ(RunProgram([&] {
              TextFile file;
              file.Assign("T.TXT");
              file.Reset(LineEnds::kCrOrLf);
              std::vector<std::string_view> batch;
              for (int guard = 0; !file.Eof() && guard < 100; ++guard) {
                file.ReadLineViews(kMaxStringLength, 100000, batch);
                sizes.push_back(batch.size());
              }
            }),
            0);
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0] + sizes[1], filler.lines.size());
  EXPECT_GE(sizes[0], filler.lines.size() - 2);
}

TEST_F(TextFileTest, ReadsABigFileWhole) {
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  fakes.files.AddFile("BIG.TXT", bytes);
  int count = 0;
  std::string last;
  ASSERT_EQ(RunProgram([&] {
              TextFile file;
              file.Assign("BIG.TXT");
              file.Reset(LineEnds::kCr);
              while (!file.Eof()) {
                String255 line;
                file.ReadLine(line);
                last = line.str();
                ++count;
              }
            }),
            0);
  EXPECT_EQ(count, 5000);
  EXPECT_EQ(last, "line 4999");
}

struct IntegerCase {
  const char* bytes;
  std::vector<std::int32_t> values;  // read with ReadInteger then SkipLine
  int error;
};

TEST_F(TextFileTest, ReadsIntegers) {
  const IntegerCase cases[] = {
      {"  42 rest\r\n7\r\n", {42, 7}, 0},
      {"\r\n\r\n  12\r\n", {12, 0}, 0},  // an empty line takes the value of the next
      {"", {0, 0}, 0},
      {"$1F\r\n-5\t\r\n", {31, -5}, 0},
      {"\x1a" "5\r\n", {0}, 0},
      {"12abc\r\n", {0}, 106},
      {"abc\r\n", {0}, 106},
      {"2147483648\r\n", {0}, 106},
      {"5\n6\n", {5, 6}, 0},
  };
  for (const IntegerCase& c : cases) {
    fakes.files.AddFile("N.TXT", c.bytes);
    std::vector<std::int32_t> values;
    const int status = RunProgram([&] {
      TextFile file;
      file.Assign("N.TXT");
      file.Reset(LineEnds::kCrOrLf);
      for (std::size_t i = 0; i < c.values.size(); ++i) {
        values.push_back(file.ReadInteger());
        file.SkipLine();
      }
    });
    EXPECT_EQ(status, c.error) << c.bytes;
    if (c.error == 0) {
      EXPECT_EQ(values, c.values) << c.bytes;
    }
  }
}

TEST_F(TextFileTest, UncheckedOpenLeavesTheErrorForTakeIoError) {
  int error = -1;
  ASSERT_EQ(RunProgram([&] {
              TextFile file;
              file.Assign("MISSING.TXT");
              file.Reset(LineEnds::kCr, IoCheck::kUnchecked);
              error = TakeIoError();
            }),
            0);
  EXPECT_EQ(error, 2);
}

TEST_F(TextFileTest, CheckedOpenFailureIsARunTimeError) {
  EXPECT_EQ(RunProgram([] {
              TextFile file;
              file.Assign("MISSING.TXT");
              file.Reset(LineEnds::kCr);
            }),
            2);
}

TEST_F(TextFileTest, PendingErrorFailsTheNextCheckedOperation) {
  fakes.files.AddFile("OK.TXT", "x\r\n");
  EXPECT_EQ(RunProgram([] {
              TextFile missing, ok;
              missing.Assign("MISSING.TXT");
              missing.Reset(LineEnds::kCr, IoCheck::kUnchecked);
              ok.Assign("OK.TXT");
              ok.Reset(LineEnds::kCr);  // checked, finds error 2 pending
            }),
            2);
}

TEST_F(TextFileTest, ReadFailureIsARunTimeError) {
  fakes.files.AddFile("T.TXT", "AB\r\n");
  fakes.files.FailCall(FakeFileCall::kRead, 1, 100);
  EXPECT_EQ(RunProgram([] {
              TextFile file;
              file.Assign("T.TXT");
              file.Reset(LineEnds::kCr);
              file.Eof();
            }),
            100);
}

TEST_F(TextFileTest, NamesAreCutTo79Characters) {
  const std::string name(79, 'N');
  fakes.files.AddFile(name, "found\r\n");
  std::string line_read;
  ASSERT_EQ(RunProgram([&] {
              TextFile file;
              file.Assign(name + "IGNORED");
              file.Reset(LineEnds::kCr);
              String255 line;
              file.ReadLine(line);
              line_read = line.str();
            }),
            0);
  EXPECT_EQ(line_read, "found");
}

}  // namespace
}  // namespace runtime
