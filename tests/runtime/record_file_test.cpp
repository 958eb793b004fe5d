#include "runtime/record_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "runtime/halt.h"
#include "support/fake_platform.h"

namespace runtime {
namespace {

using testing_support::FakeFileCall;

constexpr std::size_t kSize = 4;

class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override { fakes.Install(); }
  testing_support::FakePlatform fakes;
};

std::string AsString(const std::array<std::uint8_t, kSize>& record) {
  return std::string(record.begin(), record.end());
}

TEST_F(RecordFileTest, ReadsInOrderSeeksAndWritesOneRecord) {
  fakes.files.AddFile("R.DAT", "AAAABBBBCCCC");
  std::string seen;
  ASSERT_EQ(RunProgram([&] {
              RecordFile file;
              file.Assign("R.DAT");
              file.Reset(kSize);
              std::array<std::uint8_t, kSize> record{};
              for (int i = 0; i < 3; ++i) {
                file.Read(record);
                seen += AsString(record);
              }
              file.Seek(1);
              const std::array<std::uint8_t, kSize> changed = {'x', 'y', 'z', 'w'};
              file.Write(changed);
              file.Sync();
              file.Close();
            }),
            0);
  EXPECT_EQ(seen, "AAAABBBBCCCC");
  EXPECT_EQ(fakes.files.Contents("R.DAT"), "AAAAxyzwCCCC");
  EXPECT_EQ(fakes.files.WriteCount(), 1);
}

TEST_F(RecordFileTest, ReadingPastTheEndIsError100) {
  fakes.files.AddFile("R.DAT", "AAAA");
  EXPECT_EQ(RunProgram([] {
              RecordFile file;
              file.Assign("R.DAT");
              file.Reset(kSize);
              std::array<std::uint8_t, kSize> record{};
              file.Read(record);
              file.Read(record);
            }),
            100);
}

TEST_F(RecordFileTest, APartialLastRecordIsError100) {
  fakes.files.AddFile("R.DAT", "AAAABB");
  int reads = 0;
  EXPECT_EQ(RunProgram([&] {
              RecordFile file;
              file.Assign("R.DAT");
              file.Reset(kSize);
              std::array<std::uint8_t, kSize> record{};
              for (;;) {
                file.Read(record);
                ++reads;
              }
            }),
            100);
  EXPECT_EQ(reads, 1);
}

// Records of a size that does not divide the block, each of its own bytes.
std::string NumberedRecords(std::size_t size, int count, std::size_t extra = 0) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    std::string record(size, static_cast<char>('a' + i % 26));
    record.replace(0, std::to_string(i).size(), std::to_string(i));
    bytes += record;
  }
  return bytes + std::string(extra, '#');
}

TEST_F(RecordFileTest, InPlaceReadsSeeEveryRecordAcrossBlocksAndAfterWrites) {
  constexpr std::size_t kRecord = 585;
  constexpr int kCount = 700;  // three blocks and part of a fourth
  const std::string bytes = NumberedRecords(kRecord, kCount);
  fakes.files.AddFile("U.LST", bytes);
  std::string seen;
  std::string after_write;
  ASSERT_EQ(RunProgram([&] {
              RecordFile file;
              file.Assign("U.LST");
              file.Reset(kRecord);
              for (int i = 0; i < kCount; ++i) {
                const std::span<const std::uint8_t> record = file.ReadInPlace();
                seen.append(reinterpret_cast<const char*>(record.data()), record.size());
              }
              // A write replaces what the block holds for that record.
              file.Seek(0);
              for (int i = 0; i < 10; ++i) file.ReadInPlace();
              file.Seek(5);
              const std::string changed(kRecord, 'Z');
              file.Write(std::span(reinterpret_cast<const std::uint8_t*>(changed.data()), kRecord));
              file.Seek(5);
              const std::span<const std::uint8_t> record = file.ReadInPlace();
              after_write.assign(reinterpret_cast<const char*>(record.data()), record.size());
            }),
            0);
  EXPECT_TRUE(seen == bytes) << "the records read in place differ from the file";
  EXPECT_EQ(after_write, std::string(kRecord, 'Z'));
}

TEST_F(RecordFileTest, InPlaceReadOfAMissingOrPartialRecordIsError100) {
  struct Case {
    int records;
    std::size_t extra;  // bytes of a partial record after them
  };
  for (const Case c : {Case{0, 0}, Case{3, 0}, Case{3, 584}, Case{225, 1}, Case{224, 0}}) {
    SCOPED_TRACE(c.records);
    fakes.files.AddFile("U.LST", NumberedRecords(585, c.records, c.extra));
    int reads = 0;
    std::size_t sizes = 0;
    EXPECT_EQ(RunProgram([&] {
                RecordFile file;
                file.Assign("U.LST");
                file.Reset(585);
                for (;;) {
                  sizes += file.ReadInPlace().size();
                  ++reads;
                }
              }),
              100);
    EXPECT_EQ(reads, c.records);
    EXPECT_EQ(sizes, 585u * static_cast<std::size_t>(c.records));
  }
}

// Batches read in place, as a search takes them: every record once and in
// order, in whole records, never more than asked for, and an I/O error 100
// where a record is missing or partial, as ReadInPlace gives it.
TEST_F(RecordFileTest, BatchesInPlaceHoldWholeRecordsInOrderUpToTheLimit) {
  struct Case {
    int records;
    std::size_t extra;  // bytes of a partial record after them
    std::uint32_t most;  // records asked for at a time
  };
  for (const Case c : {Case{700, 0, 1000}, Case{700, 0, 7}, Case{224, 0, 224}, Case{225, 1, 1000},
                       Case{3, 584, 2}, Case{0, 0, 5}}) {
    SCOPED_TRACE(std::to_string(c.records) + " records, " + std::to_string(c.most) + " at a time");
    const std::string bytes = NumberedRecords(585, c.records, c.extra);
    fakes.files.AddFile("U.LST", bytes);
    std::string seen;
    std::size_t largest = 0;
    std::uint32_t position = 0;
    int batches = 0;
    EXPECT_EQ(RunProgram([&] {
                RecordFile file;
                file.Assign("U.LST");
                file.Reset(585);
                for (; batches < 10000; ++batches) {
                  const std::span<const std::uint8_t> batch = file.ReadManyInPlace(c.most);
                  ASSERT_EQ(batch.size() % 585, 0u);
                  ASSERT_FALSE(batch.empty());
                  largest = std::max(largest, batch.size() / 585);
                  seen.append(reinterpret_cast<const char*>(batch.data()), batch.size());
                  position = file.Position();
                  ASSERT_EQ(position * 585, seen.size());
                }
              }),
              100);
    EXPECT_TRUE(seen == bytes.substr(0, 585 * static_cast<std::size_t>(c.records)))
        << "the batches differ from the file's whole records";
    EXPECT_LE(largest, c.most);
    EXPECT_EQ(position, static_cast<std::uint32_t>(c.records));
  }
}

TEST_F(RecordFileTest, ABatchInPlaceStartsWhereTheFileIsAndSeesAWrite) {
  fakes.files.AddFile("U.LST", NumberedRecords(585, 300));
  std::string batch_bytes;
  ASSERT_EQ(RunProgram([&] {
              RecordFile file;
              file.Assign("U.LST");
              file.Reset(585);
              file.ReadManyInPlace(1000);
              file.Seek(5);
              const std::string changed(585, 'Z');
              file.Write(std::span(reinterpret_cast<const std::uint8_t*>(changed.data()), 585));
              file.Seek(4);
              const std::span<const std::uint8_t> batch = file.ReadManyInPlace(2);
              batch_bytes.assign(reinterpret_cast<const char*>(batch.data()), batch.size());
            }),
            0);
  EXPECT_EQ(batch_bytes, NumberedRecords(585, 5).substr(4 * 585) + std::string(585, 'Z'));
}

TEST_F(RecordFileTest, ManyRecordsAreReadInFewCalls) {
  fakes.files.AddFile("R.DAT", std::string(kSize * 100000, 'r'));
  ASSERT_EQ(RunProgram([] {
              RecordFile file;
              file.Assign("R.DAT");
              file.Reset(kSize);
              std::array<std::uint8_t, kSize> record{};
              for (int i = 0; i < 100000; ++i) file.Read(record);
            }),
            0);
  EXPECT_LT(fakes.files.CallCount(FakeFileCall::kRead), 20);
}

TEST_F(RecordFileTest, FailuresAreRunTimeErrors) {
  struct Case {
    FakeFileCall call;
    platform::DosError error;
  };
  for (const Case c : {Case{FakeFileCall::kWrite, 101}, Case{FakeFileCall::kSync, 101},
                       Case{FakeFileCall::kClose, 5}}) {
    fakes.files.AddFile("R.DAT", "AAAA");
    testing_support::FakeFileSystem& files = fakes.files;
    files.FailCall("R.DAT", c.call, files.CallCount("R.DAT", c.call) + 1, c.error);
    EXPECT_EQ(RunProgram([] {
                RecordFile file;
                file.Assign("R.DAT");
                file.Reset(kSize);
                const std::array<std::uint8_t, kSize> record = {'1', '2', '3', '4'};
                file.Write(record);
                file.Sync();
                file.Close();
              }),
              c.error)
        << static_cast<int>(c.call);
  }
}

TEST_F(RecordFileTest, UncheckedOpenOfAMissingFile) {
  int error = 0;
  ASSERT_EQ(RunProgram([&] {
              RecordFile file;
              file.Assign("NONE.DAT");
              file.Reset(kSize, IoCheck::kUnchecked);
              error = TakeIoError();
            }),
            0);
  EXPECT_EQ(error, 2);
}

}  // namespace
}  // namespace runtime
