// userlst on real files: the bytes add and set write, what they refuse,
// the checks of every number, make's new file, and the door's lock held
// while a door saves its caller.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "casino/save_journal.h"
#include "casino/user_record.h"
#include "runtime/real48.h"
#include "support/caller.h"
#include "support/casino_script.h"
#include "support/door_node.h"
#include "support/posix_test_io.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/user_records.h"

namespace {

using casino::kUserRecordSize;
using casino::UserRecordImage;
using testing_support::Caller;
using testing_support::ChildProcess;
using testing_support::ChildSetup;
using testing_support::ExitStatus;
using testing_support::TempDir;

// The callers' places here are their slots in the file: BOB JONES is record 0 and ANN SMITH record
// 1. The numbers follow show's columns, so BOB has UploadK 10, DownloadK 20, Uploads 1, Downloads
// 2 and TimeBank 3. Expected rows and offsets below rest on this order and on there being two
// records.
const std::vector<Caller> kCallers = {{"BOB JONES", 10, 20, 1, 2, 3}, {"ANN SMITH", 1234, 3000, 1, 10, 50}};

struct Outcome {
  ExitStatus status;
  std::string out;
  std::string err;
};

// Runs the tool to its end and returns what it left. This blocks until the child exits, so a test
// that needs the tool still waiting on a lock starts its own ChildProcess instead.
Outcome Userlst(const std::vector<std::string>& arguments) {
  ChildSetup setup;
  setup.program = testing_support::ToolPath("userlst");
  setup.arguments = arguments;
  ChildProcess tool(std::move(setup));
  Outcome outcome;
  // Finish comes before the two reads, so both streams are whole when they are copied.
  outcome.status = tool.Finish();
  outcome.out = tool.StandardOutput();
  outcome.err = tool.StandardError();
  return outcome;
}

// The 585 bytes of one record. A slot that starts past the end makes substr throw, and one the
// file ends inside comes back short, so a missing record can't pass for a whole one.
std::string Slot(const std::string& file, std::size_t slot) {
  return file.substr(slot * kUserRecordSize, kUserRecordSize);
}

// File contents compared, a failure naming the first byte that differs
// rather than printing both files.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  // When one string is only the start of the other, at stops at the shorter length. A difference
  // at byte 1660 is reported as record 2, offset 490, as 2 * 585 + 490 = 1660: that record's
  // TimeBank.
  return ::testing::AssertionFailure() << actual.size() << " bytes against " << expected.size()
                                       << " expected; first difference at byte " << at << " (record "
                                       << at / kUserRecordSize << ", offset " << at % kUserRecordSize << ")";
}

// Six bytes of a tally as the file holds them.
std::string Real48Bytes(std::initializer_list<int> bytes) { return testing_support::Bytes(bytes); }

// A new caller's record written out by hand: the name, DownloadK and
// TimeBank, and nothing else.
std::string NewRecord(const std::string& name, const std::string& download_k, int time_bank) {
  // Starting from zeros makes every byte not set below part of the check: a stray byte add left in
  // any other field would fail the comparison.
  std::string record(kUserRecordSize, '\0');
  // The name is held as a length byte and then its characters, from offset 1.
  record[0] = static_cast<char>(name.size());
  record.replace(1, name.size(), name);
  // download_k must be exactly six bytes. Any other length would change the record's size and
  // shift TimeBank and all that follows.
  record.replace(458, 6, download_k);
  // TimeBank is 16 bits, low byte first: 56 is written as 0x38, 0x00.
  record[490] = static_cast<char>(time_bank & 0xFF);
  record[491] = static_cast<char>(time_bank >> 8);
  return record;
}

// Gives each test its own directory with a fresh two-record USER.LST. original_ keeps the bytes
// written at the start, and tests compare Contents() with it to show that a refused command left
// the file alone.
class UserlstTest : public ::testing::Test {
 protected:
  void SetUp() override {
    original_ = testing_support::UserFileBytes(kCallers);
    file_ = dir_.Write("USER.LST", original_).string();
  }
  // Reads the file anew on each call, so it shows what the last command left.
  std::string Contents() const { return testing_support::ReadFile(file_); }

  TempDir dir_;
  std::string original_;
  std::string file_;
};

TEST_F(UserlstTest, AddAppendsTheDoorsNewCallerRecord) {
  const Outcome added = Userlst({"add", file_, "CAROL WHITE", "1234", "56"});
  ASSERT_TRUE(added.status.ExitedWith(0)) << added.err;
  // 1234 = 1.205078125 * 2^10: exponent 129 + 10, fraction 105 * 2^30.
  const std::string carol = NewRecord("CAROL WHITE", Real48Bytes({0x8B, 0, 0, 0, 0x40, 0x1A}), 56);
  // Comparing the whole file shows both that the new record is at the end and that the two before
  // it are untouched.
  EXPECT_TRUE(SameBytes(Contents(), original_ + carol));
  EXPECT_EQ(added.out, "slot|Name|UploadK|DownloadK|Uploads|Downloads|TimeBank\n2|CAROL WHITE|0|1234|0|0|56\n");

  // This runs on the file the first add left, so DAN lands in slot 3. Zero is the lowest K and
  // MINUTES add takes, and a zero tally is six zero bytes.
  const Outcome zero = Userlst({"add", file_, "DAN", "0", "0"});
  ASSERT_TRUE(zero.status.ExitedWith(0)) << zero.err;
  EXPECT_TRUE(SameBytes(Slot(Contents(), 3), NewRecord("DAN", std::string(6, '\0'), 0)));
}

// Refusals that depend on the file's state exit with 1, while a malformed command line exits with
// 64 in the tests of bad numbers. In each case the file must come out byte for byte as it went in.
TEST_F(UserlstTest, AddRefusesWhatWouldHarmTheFile) {
  struct Case {
    const char* name;
    std::string bytes;  // the file before
    std::string caller;
    const char* why;    // in the one line on standard error
  };
  const Case cases[] = {
      {"caller there", original_, "ANN SMITH", "already there as record 1"},
      {"caller there in another case", original_, "ann smith", "already there as record 1 (\"ANN SMITH\")"},
      {"partial record", original_ + std::string(100, 'x'), "NEW",
       "size 1270 is not a whole number of 585-byte records (2 records and 100 bytes)"},
  };
  for (const Case& c : cases) {
    // Each case starts from its own bytes, so no case depends on what the one before it did.
    dir_.Write("USER.LST", c.bytes);
    const Outcome refused = Userlst({"add", file_, c.caller, "1", "2"});
    EXPECT_TRUE(refused.status.ExitedWith(1)) << c.name;
    // The second case gives "ann smith" and expects "ANN SMITH" in the message: the match ignores
    // case, and the name is quoted as the file spells it.
    EXPECT_NE(refused.err.find(c.why), std::string::npos) << c.name << ": " << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << c.name;
    EXPECT_TRUE(SameBytes(Contents(), c.bytes)) << c.name;
  }
  const std::string missing = (dir_.path() / "NONE.LST").string();
  const Outcome no_file = Userlst({"add", missing, "NEW", "1", "2"});
  EXPECT_TRUE(no_file.status.ExitedWith(1));
  EXPECT_EQ(no_file.err, "userlst: " + missing + ": No such file or directory\n");
  // add appends only to a file that is there. A mistyped path must not leave a new user file
  // behind.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// Builds the expected file by patching a copy of the original at known offsets, then compares
// everything. A set that rewrote a neighbouring field, or the other caller's record, would fail
// here.
TEST_F(UserlstTest, SetChangesItsFieldsAndNoOtherByte) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::pair<std::size_t, std::string>> patches;  // within ANN SMITH's record
  };
  const Case cases[] = {
      // 99 = 1.546875 * 2^6: exponent 129 + 6, fraction 35 * 2^33.
      {"all three", {"--k", "99", "--minutes", "7", "--downloads", "3"},
       {{458, Real48Bytes({0x87, 0, 0, 0, 0, 0x46})}, {476, Real48Bytes({3, 0})}, {490, Real48Bytes({7, 0})}}},
      {"minutes alone", {"--minutes", "-2"}, {{490, Real48Bytes({0xFE, 0xFF})}}},
      // -1 = -1.0 * 2^0: the sign in the top bit of the last byte.
      {"negative tally", {"--k", "-1"}, {{458, Real48Bytes({0x81, 0, 0, 0, 0, 0x80})}}},
      {"downloads at the end of the field", {"--downloads", "32767"}, {{476, Real48Bytes({0xFF, 0x7F})}}},
  };
  for (const Case& c : cases) {
    // The case before changed the file, so it is put back. Without this the patches of one case
    // would show up as differences in the next.
    dir_.Write("USER.LST", original_);
    // The name is given in lower case on purpose: set has to find ANN SMITH all the same and leave
    // the stored spelling alone.
    std::vector<std::string> arguments = {"set", file_, "ann smith"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const Outcome set = Userlst(arguments);
    ASSERT_TRUE(set.status.ExitedWith(0)) << c.name << ": " << set.err;
    std::string expected = original_;
    // Patch offsets count from the start of ANN's record, which is record 1. Her TimeBank is at
    // 585 + 490 = 1075, where -2 is stored as 0xFE, 0xFF. Each patch replaces as many bytes as it
    // brings, so the file's size stays the same.
    for (const auto& [offset, bytes] : c.patches) expected.replace(kUserRecordSize + offset, bytes.size(), bytes);
    EXPECT_TRUE(SameBytes(Contents(), expected)) << c.name;
    EXPECT_TRUE(set.out.starts_with("slot|Name|UploadK|DownloadK|Uploads|Downloads|TimeBank\n1|ANN SMITH|")) << set.out;
  }
}

TEST_F(UserlstTest, SetRefusesAMissingCallerAndAPartialFile) {
  // Unlike add, set never creates a record: an unknown name is an error that writes nothing.
  const Outcome missing = Userlst({"set", file_, "NOBODY", "--k", "5"});
  EXPECT_TRUE(missing.status.ExitedWith(1));
  EXPECT_EQ(missing.err, "userlst: " + file_ + ": NOBODY: not in the file\n");
  EXPECT_TRUE(SameBytes(Contents(), original_));

  // 584 extra bytes is one short of a third record, the nearest a file can come to being whole and
  // still be refused: 2 * 585 + 584 = 1754.
  const std::string partial = original_ + std::string(584, 'x');
  dir_.Write("USER.LST", partial);
  const Outcome refused = Userlst({"set", file_, "ANN SMITH", "--k", "5"});
  EXPECT_TRUE(refused.status.ExitedWith(1));
  EXPECT_NE(refused.err.find("size 1754 is not a whole number of 585-byte records"), std::string::npos) << refused.err;
  EXPECT_TRUE(SameBytes(Contents(), partial));
}

// Each number is checked for its form and its field's range, and a bad one
// is said, in one line, before any file is touched.
TEST_F(UserlstTest, BadNumbersAreRefusedAndNothingIsWritten) {
  struct Case {
    std::vector<std::string> arguments;  // FILE is the test's user file
    const char* said;
  };
  // Several cases sit just past a limit: 2147483648 is one more than the largest K, and 36 letters
  // one more than the longest name. Others have the wrong form, such as 12x, 0x10, nan and an
  // empty string. add refuses the -1 that set accepts for --k, since a new caller's numbers start
  // at 0.
  const Case cases[] = {
      {{"make", "FILE", "A|1e300|0|0|0|0"}, "bad UploadK '1e300'"},
      {{"make", "FILE", "A|0|0|0|0|70000"}, "bad TimeBank '70000': not a whole number from -32768 to 32767"},
      {{"make", "FILE", "A|0|nan|0|0|0"}, "bad DownloadK 'nan'"},
      {{"make", "FILE", "A|0|1000000000000|0|0|0"}, "bad DownloadK '1000000000000'"},
      {{"make", "FILE", "A|0|0|0x10|0|0"}, "bad Uploads '0x10'"},
      {{"make", "FILE", "A|0|0|0|0"}, "bad record \"A|0|0|0|0\""},
      {{"make", "FILE", "|0|0|0|0|0"}, "bad name ''"},
      {{"make", "FILE", "--filler", "-3"}, "bad --filler '-3'"},
      {{"make", "FILE", "--filler"}, "option '--filler' needs a value"},
      {{"add", "FILE", "NEW", "12x", "5"}, "bad K '12x'"},
      {{"add", "FILE", "NEW", "-1", "5"}, "bad K '-1': not a whole number from 0 to 2147483647"},
      {{"add", "FILE", "NEW", "2147483648", "5"}, "bad K '2147483648'"},
      {{"add", "FILE", "NEW", "5", "70000"}, "bad MINUTES '70000': not a whole number from 0 to 32767"},
      {{"add", "FILE", "NEW", "5", ""}, "bad MINUTES ''"},
      {{"add", "FILE", "NEW", "5"}, "add takes FILE NAME K MINUTES"},
      {{"add", "FILE", std::string(36, 'N'), "5", "5"}, "1 to 35 characters"},
      {{"set", "FILE", "ANN SMITH", "--minutes", "70000"}, "bad --minutes '70000'"},
      {{"set", "FILE", "ANN SMITH", "--k", "1.5"}, "bad --k '1.5'"},
      {{"set", "FILE", "ANN SMITH", "--downloads", "-40000"}, "bad --downloads '-40000'"},
      {{"set", "FILE", "ANN SMITH", "--k"}, "option '--k' needs a value"},
      {{"set", "FILE", "ANN SMITH", "--k", "1", "--k", "2"}, "option '--k' is given twice"},
      {{"set", "FILE", "ANN SMITH", "--time", "1"}, "unknown option '--time'"},
      {{"set", "FILE", "ANN SMITH"}, "at least one of --k, --minutes, --downloads"},
      {{"frob", "FILE"}, "unknown command 'frob'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments) {
      // The table says FILE where the path goes. Only an argument that is exactly that word is
      // replaced, and in a copy, so the table stays as written.
      if (argument == "FILE") argument = file_;
    }
    const Outcome refused = Userlst(arguments);
    // Labels a failure with the command and its third argument. The guard is needed because the
    // frob case has only two arguments.
    const std::string shown = arguments[0] + " " + (arguments.size() > 2 ? arguments[2] : "");
    EXPECT_TRUE(refused.status.ExitedWith(64)) << shown << ": " << refused.status.Describe();
    EXPECT_NE(refused.err.find(c.said), std::string::npos) << shown << ": " << refused.err;
    // The first newline being the last character proves there is exactly one line and that it is
    // ended.
    EXPECT_TRUE(refused.err.starts_with("userlst: ") && refused.err.find('\n') == refused.err.size() - 1)
        << refused.err;
    // Nothing may reach standard output, so a script reading it can't take a refused run for a
    // result.
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(SameBytes(Contents(), original_)) << shown;
  }
}

// make checks every record first, then puts a whole new file in place of
// the old one: a reader of the old file still has all of it.
TEST_F(UserlstTest, MakeReplacesTheFileOnlyWhenEveryRecordIsGood) {
  // The good record comes first. Had make written records as it checked them, NEW ONE would
  // already be in the file when the x in the second was found.
  const Outcome bad = Userlst({"make", file_, "NEW ONE|1|2|3|4|5", "BAD|1|2|3|4|x"});
  EXPECT_TRUE(bad.status.ExitedWith(64));
  EXPECT_TRUE(SameBytes(Contents(), original_));

  // Opened before make runs, this descriptor stays with the old file. If make truncated and
  // rewrote the file in place, the read below would return the new bytes; putting a new file under
  // the name leaves the old one whole for whoever has it open.
  const int old_reader = ::open(file_.c_str(), O_RDONLY);
  ASSERT_GE(old_reader, 0);
  const Outcome made = Userlst({"make", file_, "--filler", "2", "NEW ONE|1.5|2|3|4|5"});
  ASSERT_TRUE(made.status.ExitedWith(0)) << made.err;
  // One byte more than the old size, so that read would also show an old file that had grown.
  std::string old_bytes(original_.size() + 1, '\0');
  EXPECT_EQ(::read(old_reader, old_bytes.data(), old_bytes.size()), static_cast<ssize_t>(original_.size()));
  ::close(old_reader);
  EXPECT_TRUE(SameBytes(old_bytes.substr(0, original_.size()), original_));

  // Filler callers come first, numbered from 1 with DownloadK at ten times the number, and the
  // records given follow them. UploadK keeps its fraction of 1.5 here, although set refuses 1.5
  // for --k.
  const Outcome shown = Userlst({"show", file_});
  ASSERT_TRUE(shown.status.ExitedWith(0)) << shown.err;
  EXPECT_EQ(shown.out,
            "slot|Name|UploadK|DownloadK|Uploads|Downloads|TimeBank\n"
            "0|Caller 00001|0|10|0|0|0\n"
            "1|Caller 00002|0|20|0|0|0\n"
            "2|NEW ONE|1.5|2|3|4|5\n");
  EXPECT_EQ(shown.err, "");
  EXPECT_EQ(Contents().size(), 3 * kUserRecordSize);
  // The directory held only USER.LST to begin with, so a count of 1 means that whatever make used
  // on the way is gone.
  EXPECT_EQ(std::vector<std::filesystem::path>(std::filesystem::directory_iterator(dir_.path()), {}).size(), 1u)
      << "no scratch file is left beside it";
}

// A file that is no whole number of records is no user file: nothing of it
// is shown as records, and the run fails.
TEST_F(UserlstTest, ShowRefusesAFileOfPartialRecords) {
  // The two records before the stray bytes are good, yet standard output must stay empty: the size
  // is checked before the first row or even the header is printed.
  dir_.Write("USER.LST", original_ + "abc");
  const Outcome shown = Userlst({"show", file_});
  EXPECT_TRUE(shown.status.ExitedWith(1)) << shown.status.Describe();
  EXPECT_EQ(shown.out, "");
  EXPECT_EQ(shown.err, "userlst: " + file_ +
                           ": size 1173 is not a whole number of 585-byte records (2 records and 3 bytes); not a "
                           "user file\n");
}

// A name's control bytes would act on the terminal: they are shown as
// \xNN, and the board's code page as it is.
TEST_F(UserlstTest, ShowEscapesControlBytesInNames) {
  UserRecordImage record;
  // Starts from BOB's record so that only the name differs, and the row still ends with his
  // numbers, 10|20|1|2|3.
  std::copy(original_.begin(), original_.begin() + kUserRecordSize, record.bytes.begin());
  // A hex escape in a C++ literal runs on for as long as hex digits follow. The G ends \x8E and
  // the blank ends \x7F; putting a letter from A to F or a digit right after either would change
  // the byte.
  record.SetName("EVIL\x1B[2J\x07\x7F \x8EGER");
  dir_.Write("USER.LST", std::string(record.bytes.begin(), record.bytes.end()));
  const Outcome shown = Userlst({"show", file_});
  ASSERT_TRUE(shown.status.ExitedWith(0)) << shown.err;
  // The doubled backslashes stand for the four visible characters of an escape such as \x1B, while
  // \x8E is a single raw byte that must come through unchanged.
  EXPECT_EQ(shown.out,
            "slot|Name|UploadK|DownloadK|Uploads|Downloads|TimeBank\n"
            "0|EVIL\\x1B[2J\\x07\\x7F \x8EGER|10|20|1|2|3\n");
}

// ---------------------------------------------------------------------------
// The journal of saves the door could not make.

// A call's change as a door's save that could not be made writes it.
std::string Entry(const std::string& caller, std::int32_t slot, const char* started, int k_from, int k_to,
                  std::int16_t bank_from, std::int16_t bank_to) {
  casino::RecordChange change;
  change.caller = caller;
  change.slot = slot;
  change.started = started;
  change.node = 2;
  change.from.SetDownloadK(runtime::Real48::FromInt32(k_from));
  change.to.SetDownloadK(runtime::Real48::FromInt32(k_to));
  // Downloads are the same before and after, so each entry made here shows +0 under net_downloads.
  // Only DownloadK and TimeBank can change through the parameters.
  change.from.SetDownloads(10);
  change.to.SetDownloads(10);
  change.from.SetTimeBank(bank_from);
  change.to.SetTimeBank(bank_to);
  return casino::JournalLine(change, nullptr) + "\n";
}

TEST_F(UserlstTest, PendingShowsTheJournalAndApplyAppliesIt) {
  // Both ANN entries start from 3000 K and 50 minutes, as two calls that each read the record
  // before the other was saved. ZED's slot 5 lies outside the two-record file, and no record has
  // that name.
  dir_.Write("USER.LST.pending", Entry("ANN SMITH", 1, "2026-12-22T10:00:00+00:00", 3000, 2900, 50, 50) +
                                     Entry("ANN SMITH", 1, "2026-12-22T11:00:00+00:00", 3000, 3000, 50, 57) +
                                     Entry("ZED", 5, "2026-12-22T12:00:00+00:00", 0, 5, 0, 0));
  const Outcome pending = Userlst({"pending", file_});
  ASSERT_TRUE(pending.status.ExitedWith(0)) << pending.err;
  EXPECT_EQ(pending.out,
            "state|started|node|slot|Name|net_k|net_downloads|net_minutes\n"
            "pending|2026-12-22T10:00:00+00:00|2|1|ANN SMITH|-100|+0|+0\n"
            "pending|2026-12-22T11:00:00+00:00|2|1|ANN SMITH|+0|+0|+7\n"
            "pending|2026-12-22T12:00:00+00:00|2|5|ZED|+5|+0|+0\n");
  // pending only lists: the user file must not change.
  EXPECT_TRUE(SameBytes(Contents(), original_));

  // ZED is in no record: that entry stays, and says so.
  const Outcome applied = Userlst({"apply", file_});
  // An entry that can't be applied makes the run fail, though the other two went in and are
  // counted on standard output.
  EXPECT_TRUE(applied.status.ExitedWith(1)) << applied.err;
  EXPECT_EQ(applied.out, "2 entries applied, 1 left\n");
  EXPECT_EQ(applied.err, "userlst: " + file_ + ": ZED: no longer in " + file_ + "; the journal entry stays\n");
  const casino::UserRecordImage ann = testing_support::RecordIn(Contents(), 1);
  // Apply adds each entry's net change and does not copy its end value. The second entry ends at
  // 3000 K, so copying would have undone the first; adding gives 3000 - 100 + 0 = 2900 K and 50 +
  // 0 + 7 = 57 minutes.
  EXPECT_EQ(ann.DownloadK().ToDouble(), 2900);
  EXPECT_EQ(ann.TimeBank(), 57);
  EXPECT_TRUE(SameBytes(Slot(Contents(), 0), Slot(original_, 0)));
  // While ZED's entry keeps the journal alive, the applied ones stay in it marked as such. That
  // mark is what stops the next run from adding them twice.
  EXPECT_TRUE(Userlst({"pending", file_}).out.find("applied|2026-12-22T10:00:00") != std::string::npos);

  // Applying again changes nothing more.
  const std::string once = Contents();
  // Only ZED's entry is still open. Had ANN's been taken again, she would be at 2800 K.
  EXPECT_EQ(Userlst({"apply", file_}).out, "0 entries applied, 1 left\n");
  EXPECT_TRUE(SameBytes(Contents(), once));
}

// A journal entry's name comes back with the bytes it was saved with; the
// list shows its control bytes escaped, as show does a record's.
TEST_F(UserlstTest, PendingEscapesControlBytesInNames) {
  // The name makes a round trip here: the journal line has to carry the escape, bell and delete
  // bytes without breaking the line, and pending has to decode them before escaping them for the
  // terminal.
  dir_.Write("USER.LST.pending", Entry("EVIL\x1B[2J\x07\x7F \x8EGER", 1, "2026-12-22T10:00:00+00:00", 3000, 2900, 50, 50));
  const Outcome pending = Userlst({"pending", file_});
  ASSERT_TRUE(pending.status.ExitedWith(0)) << pending.err;
  EXPECT_EQ(pending.out,
            "state|started|node|slot|Name|net_k|net_downloads|net_minutes\n"
            "pending|2026-12-22T10:00:00+00:00|2|1|EVIL\\x1B[2J\\x07\\x7F \x8EGER|-100|+0|+0\n");
}

// The door keeps the journal beside the user file as the host spells it, so
// a FILE written in another letter case still names that journal.
TEST_F(UserlstTest, TheJournalIsTheDoorsWhateverTheCaseOfFile) {
  dir_.Write("USER.LST.pending", Entry("BOB JONES", 0, "t", 20, 30, 3, 4));
  // Only USER.LST and USER.LST.pending exist. The tool must find the real spelling first and
  // derive the journal's name from that; user.lst.pending would be an absent journal, and nothing
  // would be applied.
  const std::string lower = (dir_.path() / "user.lst").string();
  const Outcome applied = Userlst({"apply", lower});
  ASSERT_TRUE(applied.status.ExitedWith(0)) << applied.err;
  EXPECT_EQ(applied.out, "1 entry applied, 0 left\n");
  // A journal with no open entries left is deleted, not kept empty.
  EXPECT_FALSE(std::filesystem::exists(file_ + ".pending"));
}

TEST_F(UserlstTest, JournalElsewhereAndNoneAtAll) {
  // No journal is the normal state, not an error: the header alone is printed, and apply has
  // nothing to do.
  const Outcome none = Userlst({"pending", file_});
  ASSERT_TRUE(none.status.ExitedWith(0)) << none.err;
  EXPECT_EQ(none.out, "state|started|node|slot|Name|net_k|net_downloads|net_minutes\n");
  EXPECT_EQ(Userlst({"apply", file_}).out, "0 entries applied, 0 left\n");

  const std::string elsewhere = dir_.Write("saves/journal", Entry("BOB JONES", 0, "t", 20, 30, 3, 4)).string();
  const Outcome applied = Userlst({"apply", file_, "--journal", elsewhere});
  ASSERT_TRUE(applied.status.ExitedWith(0)) << applied.err;
  EXPECT_FALSE(std::filesystem::exists(elsewhere));
  // The entry's changes are +10 K and +1 minute, added to BOB's 20 and 3.
  const casino::UserRecordImage bob = testing_support::RecordIn(Contents(), 0);
  EXPECT_EQ(bob.DownloadK().ToDouble(), 30);
  EXPECT_EQ(bob.TimeBank(), 4);
  // A misspelt option must stop the run. If it were ignored, the tool would read the default
  // journal and report on the wrong file.
  EXPECT_EQ(Userlst({"pending", file_, "--journl", elsewhere}).status.code, 64);
}

// set sets what is there once every earlier call is in.
TEST_F(UserlstTest, SetAppliesTheJournalFirst) {
  // The entry is worth +5 K and +10 minutes. Applied first, it brings BOB to 25 K and 13 minutes,
  // and set then makes the minutes 99. The other order would end at 109 minutes, not the number
  // asked for.
  dir_.Write("USER.LST.pending", Entry("BOB JONES", 0, "t", 20, 25, 3, 13));
  const Outcome set = Userlst({"set", file_, "BOB JONES", "--minutes", "99"});
  ASSERT_TRUE(set.status.ExitedWith(0)) << set.err;
  EXPECT_EQ(set.out, "slot|Name|UploadK|DownloadK|Uploads|Downloads|TimeBank\n0|BOB JONES|10|25|1|2|99\n");
  EXPECT_FALSE(std::filesystem::exists(file_ + ".pending"));
}

// ---------------------------------------------------------------------------
// The lock: what a board's own tool holds while it rewrites the file.

using testing_support::Eventually;
using testing_support::HeldLock;

// A userlst that found the lock taken says so once on standard error.
bool SaysItWaits(const ChildProcess& tool) {
  // Polls the child's standard error while it runs. A true result means the tool has reached the
  // lock, which is what lets the caller test that it writes nothing there.
  return Eventually([&] { return tool.StandardError().find("waiting for another program's lock") != std::string::npos; });
}

TEST_F(UserlstTest, AddAndSetWaitForTheLock) {
  const std::vector<std::vector<std::string>> commands = {{"add", file_, "NEW", "7", "8"},
                                                          {"set", file_, "BOB JONES", "--minutes", "9"}};
  for (const auto& command : commands) {
    dir_.Write("USER.LST", original_);
    // Taken before the tool starts, so the tool can't get to the file first.
    auto lock = std::make_unique<HeldLock>(file_);
    ChildSetup setup;
    setup.program = testing_support::ToolPath("userlst");
    setup.arguments = command;
    ChildProcess tool(std::move(setup));
    // Must come before the checks below: until the tool says it is waiting, an unchanged file
    // could just mean that it hasn't got that far.
    ASSERT_TRUE(SaysItWaits(tool)) << command[0] << " never waited for the lock";
    EXPECT_TRUE(tool.Running());
    EXPECT_TRUE(SameBytes(Contents(), original_)) << command[0] << " wrote while the lock was held";
    // Finish waits for the tool, and the tool waits for this lock, so the release has to come
    // first or the test would hang.
    lock->Release();
    EXPECT_TRUE(tool.Finish().ExitedWith(0)) << tool.StandardError();
    EXPECT_FALSE(SameBytes(Contents(), original_)) << command[0];
  }
}

// A door saving its caller's game and userlst adding a caller, both
// waiting on a board tool's lock and then going on: both records are in.
TEST(UserlstWithADoorTest, AddWhileADoorIsSaving) {
  TempDir dir;
  testing_support::DoorNode node;
  node.Write(dir);
  const std::string user_file = (dir.path() / "USER.LST").string();
  // The node's file has three records. The door's caller is in slot 1, and the new record will
  // land in slot 3.
  const std::string before = testing_support::ReadFile(user_file);

  testing_support::PipePair keys;
  testing_support::PipePair screen;
  ChildSetup door_setup;
  door_setup.directory = dir.path();
  door_setup.environment = {{"DOOR_COM1", std::nullopt}, {"DOOR_COM2", std::nullopt}};
  // The door's ends of the pipes move into its setup and the other two into the console below, so
  // each end has one owner.
  door_setup.standard_input = std::move(keys.read_end);
  door_setup.standard_output = std::move(screen.write_end);
  ChildProcess door(std::move(door_setup));
  testing_support::ScriptedCaller console(std::move(screen.read_end), std::move(keys.write_end));

  // The record is read and the file closed once the opening screen shows.
  console.ReadUntil("Press Any Key");
  // Taken only now, so the lock meets the door when it saves and not when it reads the record at
  // the start.
  HeldLock board_tool(user_file);
  console.Send(" ");
  testing_support::ReadMenu(console);
  // The result is kept because it is the DownloadK the door must have saved at the end.
  const testing_support::GameResult game = testing_support::PlayHighLow(console, 10);
  console.Send(" ");
  testing_support::ReadMenu(console);
  console.Send("Q");
  console.ReadUntil("Press Any Key");
  console.Send(" ");
  // Finding the lock taken, the door puts its game in the journal first.
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(user_file + ".pending"); }))
      << "the door never waited to save";

  // Started only after the door's journal has appeared, so that both programs are held up by the
  // same lock at once.
  ChildSetup add_setup;
  add_setup.program = testing_support::ToolPath("userlst");
  add_setup.arguments = {"add", user_file, "DAVE NEW", "100", "20"};
  ChildProcess add(std::move(add_setup));
  ASSERT_TRUE(SaysItWaits(add)) << "userlst never waited for the lock";
  EXPECT_TRUE(door.Running());
  EXPECT_TRUE(add.Running());
  // Both are known to be waiting, so the user file must still be as it was: the door's game is in
  // the journal alone.
  EXPECT_TRUE(SameBytes(testing_support::ReadFile(user_file), before));

  // Either program may get the lock next. The checks below hold in both orders, since one changes
  // slot 1 and the other adds slot 3; a program that wrote back a stale copy of the whole file
  // would lose the other's record.
  board_tool.Release();
  EXPECT_TRUE(door.Finish().ExitedWith(0)) << door.StandardError();
  EXPECT_TRUE(add.Finish().ExitedWith(0)) << add.StandardError();

  const std::string after = testing_support::ReadFile(user_file);
  // Exactly one record more: the door saves in place and add appends once.
  ASSERT_EQ(after.size(), before.size() + kUserRecordSize);
  EXPECT_TRUE(SameBytes(Slot(after, 0), Slot(before, 0)));
  EXPECT_TRUE(SameBytes(Slot(after, 2), Slot(before, 2)));
  const casino::UserRecordImage caller = testing_support::RecordIn(after, 1);
  EXPECT_EQ(caller.DownloadK().ToDouble(), game.result) << "the door's save of the game";
  // 100 = 1.5625 * 2^6, so the exponent byte is 129 + 6 = 0x87 and the fraction 9 * 2^35, which
  // puts 0x48 in the last byte.
  EXPECT_TRUE(SameBytes(Slot(after, 3), NewRecord("DAVE NEW", Real48Bytes({0x87, 0, 0, 0, 0, 0x48}), 20)));
  EXPECT_FALSE(std::filesystem::exists(user_file + ".pending")) << "the journal is left once applied";
}

}  // namespace
