// The node's files as a sysop's disk may really hold them: cut short,
// empty, binary, unreadable, a directory in a file's place, numbers that are
// none, tallies at the end of their range. Each ends in a defined way, and
// the user file is either untouched or holds exactly the settled record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "casino/user_record.h"
#include "runtime/random.h"
#include "runtime/real48.h"
#include "support/caller.h"
#include "support/casino_fixture.h"

namespace casino {
namespace {

using testing_support::Caller;
using testing_support::CasinoFixture;
using testing_support::FakeFileCall;
using testing_support::NodeSetup;
using testing_support::kUserFilePath;

constexpr const char* kNormalReport = "Program terminated\r\nHalt code = 0\r\nNormal Termination\r\n";
constexpr const char* kDropFile = "C:\\NODE\\DORINFO1.DEF";
constexpr const char* kConfigFile = "C:\\NODE\\CASKRO.CFG";

// Segments of the termination report (the modules' numbers).
constexpr int kConfigModule = 2;
constexpr int kDoorStateModule = 9;
constexpr int kFileDisplayModule = 13;

// A winning High / Low bet of 300 K-bytes: Number 1 is 10, Number 2 is 25.
const int kWinningDraws[] = {10, 5};
constexpr const char* kWinningGameThenQuit = " d300\rl q ";

std::string RunTimeErrorReport(int code, int segment) {
  return "Program terminated\r\nRun-time error occurred\r\nExitcode = " + std::to_string(code) +
         "\r\nAddress of error:\r\n  Segment: " + std::to_string(segment) + "\r\n  Offset:  ";
}

// The file with the record at slot holding these values of the three fields a game changes.
std::string WithFields(std::string file, std::size_t slot, runtime::Real48 download_k, std::int16_t downloads,
                       std::int16_t time_bank) {
  UserRecordImage record;
  const auto offset = static_cast<std::ptrdiff_t>(slot * kUserRecordSize);
  std::copy_n(file.begin() + offset, kUserRecordSize, record.bytes.begin());
  record.SetDownloadK(download_k);
  record.SetDownloads(downloads);
  record.SetTimeBank(time_bank);
  std::copy(record.bytes.begin(), record.bytes.end(), file.begin() + offset);
  return file;
}

// Deterministic bytes of every value but the ones listed.
std::string Garbage(std::size_t size, unsigned seed, std::string_view avoid = "") {
  std::string bytes;
  std::uint32_t state = seed * 2654435761u + 1;
  while (bytes.size() < size) {
    state = state * 1103515245u + 12345u;
    const char c = static_cast<char>(state >> 23);
    if (avoid.find(c) == std::string_view::npos) bytes.push_back(c);
  }
  return bytes;
}

class BadFilesTest : public CasinoFixture {
 protected:
  // The default caller (slot 1: 1200 K-bytes over 4 downloads, 300 a
  // download, 25 minutes) after the winning bet: 900 K-bytes, 3 downloads.
  std::string AfterWinningGame(const std::string& file) const {
    return WithFields(file, 1, runtime::Real48::FromDouble(900), 3, 25);
  }
  void ExpectNothingWritten() {
    EXPECT_EQ(UserFile(), original_user_file_);
    EXPECT_EQ(fakes.files.CallCount(kUserFile, FakeFileCall::kWrite), 0);
  }
};

// ---- A user file cut short, or with a partial record at its end.

struct CutCase {
  const char* name;
  std::size_t kept;  // bytes of the three default records kept
  bool caller_found;
};

const CutCase kCutCases[] = {
    {"Empty", 0, false},
    {"InsideTheFirstRecord", 300, false},
    {"FirstRecordOnly", kUserRecordSize, false},
    {"OneByteOfTheCallersRecord", kUserRecordSize + 1, false},
    {"CallersRecordCutInItsDownloadK", kUserRecordSize + UserRecordImage::kDownloadKOffset + 2, false},
    {"CallersRecordOneByteShort", 2 * kUserRecordSize - 1, false},
    {"CallersRecordLast", 2 * kUserRecordSize, true},
    {"OneByteAfterTheCallersRecord", 2 * kUserRecordSize + 1, true},
    {"PartialRecordAfterTheCallers", 2 * kUserRecordSize + 400, true},
    {"LastRecordOneByteShort", 3 * kUserRecordSize - 1, true},
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutUserFileTest : public BadFilesTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutUserFileTest, EndsDefinedAndKeepsEveryOtherByte) {
  const CutCase& c = GetParam();
  WriteNode();
  original_user_file_.resize(c.kept);
  fakes.files.AddFile(kUserFile, original_user_file_);
  runtime::ScriptRandomDraws(kWinningDraws);
  fakes.line.Type(kWinningGameThenQuit);
  if (c.caller_found) {
    EXPECT_EQ(RunCall(), 0);
    EXPECT_EQ(report(), kNormalReport);
    // The partial tail is neither completed, cut nor rewritten.
    EXPECT_EQ(UserFile(), AfterWinningGame(original_user_file_));
  } else {
    EXPECT_EQ(RunCall(), 100);
    EXPECT_TRUE(report().starts_with(RunTimeErrorReport(100, kConfigModule))) << report();
    ExpectNothingWritten();
    EXPECT_EQ(sent().find("<opening>"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutUserFileTest, ::testing::ValuesIn(kCutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A user-file directory so long that the name limit would cut "USER.LST".

class LongUserDirectoryTest : public BadFilesTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(LongUserDirectoryTest, CutNameNeverOpensAnotherFile) {
  const std::size_t length = GetParam();  // of the directory, with its drive
  const std::string directory = "C:\\" + std::string(length - 3, 'U');
  const std::string path = directory + "\\USER.LST";
  WriteNode();
  fakes.files.AddFile(kNode + std::string("\\CASKRO.CFG"), std::string(kNode) + "\r\n" + directory + "\r\n500\r\n30\r\n");
  fakes.files.AddFile(path, original_user_file_);
  // Whatever the cut name names holds the caller too, as a screen might.
  const bool cut = path.size() > 79;
  const std::string decoy = path.substr(0, 79);
  if (cut && decoy.back() != '\\') fakes.files.AddFile(decoy, original_user_file_);
  runtime::ScriptRandomDraws(kWinningDraws);
  fakes.line.Type(kWinningGameThenQuit);
  EXPECT_EQ(RunCall(), 0);
  if (cut) {
    EXPECT_NE(sent().find("User File not Found!"), std::string::npos);
    EXPECT_EQ(fakes.files.WriteCount(), 0);
    EXPECT_EQ(fakes.console.diagnostics(), "USER.LST: /" + directory.substr(3) + "/USER.LST: name longer than 79 characters\n");
  } else {
    EXPECT_EQ(fakes.files.Contents(path), AfterWinningGame(original_user_file_));
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongUserDirectoryTest, ::testing::Values(69, 70, 71, 72, 75, 78, 100),
                         [](const auto& info) { return "Directory" + std::to_string(info.param); });

// ---- Files that cannot be opened.

struct OpenCase {
  const char* name;
  // Puts the fault in place on the default node.
  void (*arrange)(testing_support::FakeFileSystem& files);
  int status;
  // The report, or for a run-time error the start of it.
  std::string report;
  std::string caller_sees;  // somewhere in what the caller is sent; "" for nothing sent at all
  bool game_saved;          // the call went on, and the winning game was written back
  const char* screen_left_out = "";  // for a directory to take its place
  const char* line = "";             // on standard error
};

std::string MissingScreen(const char* routine, const char* file) {
  return std::string(routine) + " error: missing file: " + testing_support::Sgr(5) + file + "\r\n";
}

const OpenCase kOpenCases[] = {
    {"UserFileIsADirectory",
     [](auto& files) {
       files.AddFile(kConfigFile, "C:\\NODE\r\nC:\\NODE\\OTHER\r\n500\r\n30\r\n");
       files.AddDirectory("C:\\NODE\\OTHER\\USER.LST");
     },
     0, kNormalReport, "User File not Found!\r\n", false, "", "USER.LST: /NODE/OTHER/USER.LST: Permission denied"},
    {"UserFileDenied", [](auto& files) { files.FailOpen(kUserFilePath, 5); }, 0, kNormalReport,
     "User File not Found!\r\n", false, "", "USER.LST: /NODE/USER.LST: Permission denied"},
    {"ConfigIsADirectory",
     [](auto& files) {
       files.AddDirectory("C:\\ALT\\CASKRO.CFG");
       files.SetCurrentDirectory("C:\\ALT");
     },
     0, kNormalReport, "", false, "", "CASKRO.CFG: /ALT/CASKRO.CFG: Permission denied"},
    {"ConfigDenied", [](auto& files) { files.FailOpen(kConfigFile, 5); }, 0, kNormalReport, "", false, "",
     "CASKRO.CFG: /NODE/CASKRO.CFG: Permission denied"},
    {"DropFileIsADirectory",
     [](auto& files) {
       files.AddFile(kConfigFile, "C:\\DROP\r\nC:\\NODE\r\n500\r\n30\r\n");
       files.AddDirectory("C:\\DROP\\DORINFO1.DEF");
     },
     5, RunTimeErrorReport(5, kDoorStateModule), "", false, "", "drop file: /DROP/DORINFO1.DEF: open: Permission denied"},
    {"DropFileDenied", [](auto& files) { files.FailOpen(kDropFile, 5); }, 5, RunTimeErrorReport(5, kDoorStateModule),
     "", false, "", "drop file: /NODE/DORINFO1.DEF: open: Permission denied"},
    {"OpeningScreenDenied", [](auto& files) { files.FailOpen("C:\\NODE\\OPENING.DAT", 5); }, 0, kNormalReport,
     MissingScreen("ShowAnsiFile", "OPENING.DAT"), true, "", "screen: /NODE/OPENING.DAT: Permission denied"},
    {"MenuScreenIsADirectory", [](auto& files) { files.AddDirectory("C:\\NODE\\MENU.DAT"); }, 0, kNormalReport,
     MissingScreen("ShowAnsiFile", "MENU.DAT"), true, "MENU.DAT", "screen: /NODE/MENU.DAT: Permission denied"},
    {"InstructionsDenied", [](auto& files) { files.FailOpen("C:\\NODE\\UserDocs.TXT", 5); }, 0, kNormalReport,
     MissingScreen("ShowTextFile", "UserDocs.TXT"), true, "", "screen: /NODE/UserDocs.TXT: Permission denied"},
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class OpenFailureTest : public BadFilesTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenFailureTest, EndsDefinedAndWritesOnlyASettledRecord) {
  const OpenCase& c = GetParam();
  NodeSetup setup;
  setup.missing_screen = c.screen_left_out;
  WriteNode(setup);
  c.arrange(fakes.files);
  runtime::ScriptRandomDraws(kWinningDraws);
  // The game, the instructions (stopped at the first page), and quit.
  fakes.line.Type(" d300\rl in q ");
  EXPECT_EQ(RunCall(), c.status);
  // One line each time the file is looked for: the menu is shown three times.
  const std::string& lines = fakes.console.diagnostics();
  ASSERT_FALSE(lines.empty());
  ASSERT_TRUE(lines.ends_with('\n')) << lines;
  for (const std::string& line : testing_support::LfLines(lines)) EXPECT_EQ(line, c.line);
  if (c.report == kNormalReport) {
    EXPECT_EQ(report(), kNormalReport);
  } else {
    EXPECT_TRUE(report().starts_with(c.report)) << report();
  }
  if (c.caller_sees.empty()) {
    EXPECT_EQ(sent(), "");
  } else {
    EXPECT_NE(sent().find(c.caller_sees), std::string::npos) << sent().substr(0, 200);
  }
  if (c.game_saved) {
    EXPECT_EQ(UserFile(), AfterWinningGame(original_user_file_));
  } else {
    ExpectNothingWritten();
  }
}

INSTANTIATE_TEST_SUITE_P(Files, OpenFailureTest, ::testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A screen file that fails in the middle of a call.

TEST_F(BadFilesTest, ScreenThatCannotBeReadMidCallEndsWithoutWritingTheSettledRecord) {
  WriteNode();
  // The menu's first showing reads it twice (its bytes, then the end).
  fakes.files.FailCall("C:\\NODE\\MENU.DAT", FakeFileCall::kRead, 3, 30);
  runtime::ScriptRandomDraws(kWinningDraws);
  fakes.line.Type(kWinningGameThenQuit);
  EXPECT_EQ(RunCall(), 30);
  EXPECT_EQ(fakes.console.diagnostics(), "screen: /NODE/MENU.DAT: read: Input/output error\n");
  EXPECT_TRUE(report().starts_with(RunTimeErrorReport(30, kFileDisplayModule))) << report();
  // The game was settled on the screen, but a run-time error writes nothing.
  EXPECT_NE(sent().find("You now have 900 K-Bytes DownLoaded."), std::string::npos);
  ExpectNothingWritten();
}

// ---- A screen with NULs and a line of 100 KiB.

TEST_F(BadFilesTest, ScreenWithNulsAndAHugeLineIsSentCutAt255AndTheCallGoesOn) {
  WriteNode();
  std::string huge;
  for (std::size_t i = 0; i < 100 * 1024; ++i) huge.push_back(static_cast<char>('a' + i % 26));
  using namespace std::string_literals;
  fakes.files.AddFile("C:\\NODE\\OPENING.DAT", "A\0B\r\n"s + huge + "\r\n\0end\r\n"s);
  runtime::ScriptRandomDraws(kWinningDraws);
  fakes.line.Type(kWinningGameThenQuit);
  EXPECT_EQ(RunCall(), 0);
  EXPECT_EQ(report(), kNormalReport);
  const std::string expected = "A\0B"s + huge.substr(0, 255) + "\0end"s + "\x1b[22;33H";
  EXPECT_EQ(sent().substr(0, expected.size()), expected);
  EXPECT_EQ(UserFile(), AfterWinningGame(original_user_file_));
}

// ---- The drop file.

TEST_F(BadFilesTest, EmptyDropFileSearchesForAnEmptyNameAndFindsNone) {
  WriteNode();
  fakes.files.AddFile(kDropFile, "");
  fakes.console.Type(kWinningGameThenQuit);
  EXPECT_EQ(RunCall(), 100);
  EXPECT_TRUE(report().starts_with(RunTimeErrorReport(100, kConfigModule))) << report();
  ExpectNothingWritten();
  // No port line: the call is local, and no line was opened.
  EXPECT_EQ(fakes.ports.opened_port(), -1);
}

TEST_F(BadFilesTest, EmptyDropFileCallsTheRecordWithAnEmptyNameLocally) {
  NodeSetup setup;
  setup.callers = {{"BOB JONES", 10, 20, 1, 2, 3}, {"", 2, 700, 2, 3, 9}, {"CAROL WHITE", 0, 0, 0, 0, 0}};
  WriteNode(setup);
  fakes.files.AddFile(kDropFile, "");
  runtime::ScriptRandomDraws(kWinningDraws);
  fakes.console.Type(kWinningGameThenQuit);
  EXPECT_EQ(RunCall(), 0);
  EXPECT_EQ(report(), kNormalReport);
  EXPECT_EQ(fakes.ports.opened_port(), -1);
  // 700 K-bytes over 3 downloads is 233 a download; 400 of them make 2.
  const double per_download = std::round(700.0 / 3);
  const auto downloads = static_cast<std::int16_t>(std::round(400 / per_download));
  EXPECT_EQ(UserFile(), WithFields(original_user_file_, 1, runtime::Real48::FromDouble(400), downloads, 9));
}

struct GarbageCase {
  std::size_t size;
  unsigned seed;
};

void PrintTo(const GarbageCase& c, std::ostream* os) { *os << c.size << " bytes, seed " << c.seed; }

class GarbageDropFileTest : public BadFilesTest, public ::testing::WithParamInterface<GarbageCase> {};

TEST_P(GarbageDropFileTest, NamesNoCallerAndEndsWith100) {
  WriteNode();
  fakes.files.AddFile(kDropFile, Garbage(GetParam().size, GetParam().seed));
  fakes.console.Type(kWinningGameThenQuit);
  fakes.line.Type(kWinningGameThenQuit);
  EXPECT_EQ(RunCall(), 100);
  EXPECT_TRUE(report().starts_with(RunTimeErrorReport(100, kConfigModule))) << report();
  ExpectNothingWritten();
}

INSTANTIATE_TEST_SUITE_P(Sizes, GarbageDropFileTest,
                         ::testing::Values(GarbageCase{1, 1}, GarbageCase{12, 2}, GarbageCase{200, 3},
                                           GarbageCase{1000, 4}, GarbageCase{5000, 5}, GarbageCase{70000, 6}),
                         [](const auto& info) {
                           return std::to_string(info.param.size) + "Bytes" + std::to_string(info.param.seed);
                         });

// The last line gives the call's minutes; without a number there are none,
// and the first look at the clock ends the call with the record written back.
struct DropTimeCase {
  const char* name;
  std::vector<std::string> lines;  // the drop file's lines, from the first
};

std::vector<std::string> DropLinesWithTime(std::string time_left) {
  return {"Kro BBS", "Sam", "Sysop", "COM1", "38400", "x", "ANN", "SMITH", "Springfield", "1", "50", time_left};
}

const DropTimeCase kDropTimeCases[] = {
    {"Word", DropLinesWithTime("lots")},
    {"Zero", DropLinesWithTime("0")},
    {"Negative", DropLinesWithTime("-3")},
    {"Empty", DropLinesWithTime("")},
    {"Binary", DropLinesWithTime(Garbage(50, 9, "\r\n\x1a"))},
    {"FileEndsAfterTheName", {"Kro BBS", "Sam", "Sysop", "COM1", "38400", "x", "ANN", "SMITH"}},
};

void PrintTo(const DropTimeCase& c, std::ostream* os) { *os << c.name; }

class DropFileTimeTest : public BadFilesTest, public ::testing::WithParamInterface<DropTimeCase> {};

TEST_P(DropFileTimeTest, NoMinutesEndsAtOnceWithTheRecordWrittenBack) {
  WriteNode();
  std::string drop;
  for (const std::string& line : GetParam().lines) drop += line + "\r\n";
  fakes.files.AddFile(kDropFile, drop);
  fakes.line.Type(kWinningGameThenQuit);
  EXPECT_EQ(RunCall(), 2);
  EXPECT_EQ(report(), "Program terminated\r\nHalt code = 2\r\nTime Limit Exceeded / User Inactivity\r\n");
  EXPECT_EQ(UserFile(), original_user_file_);
  EXPECT_EQ(fakes.files.CallCount(kUserFile, FakeFileCall::kWrite), 1);
  EXPECT_EQ(sent().find("You now have"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(TimeLines, DropFileTimeTest, ::testing::ValuesIn(kDropTimeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BadFilesTest, GarbageAroundTheCallersNameIsALocalCall) {
  WriteNode();
  std::string drop;
  for (int line = 1; line <= 12; ++line) {
    // No line ends and no end-of-file mark inside a line, so the lines stay where they are.
    drop += line == 7 ? "ANN" : line == 8 ? "SMITH" : Garbage(40 * line, 100 + line, "\r\n\x1a");
    drop += "\r\n";
  }
  fakes.files.AddFile(kDropFile, drop);
  runtime::ScriptRandomDraws(kWinningDraws);
  fakes.console.Type(kWinningGameThenQuit);
  EXPECT_EQ(RunCall(), 0);
  EXPECT_EQ(report(), kNormalReport);
  EXPECT_EQ(fakes.ports.opened_port(), -1);
  EXPECT_EQ(UserFile(), AfterWinningGame(original_user_file_));
}

// ---- The maximum bets in "CASKRO.CFG".

struct ConfigCase {
  const char* name;
  std::string max_bet_k;
  std::string max_bet_minutes;
  std::string shown;  // the bad token, as the line on standard error shows it
};

const ConfigCase kConfigCases[] = {
    {"WordForK", "lots", "30", "lots"},
    {"DigitsThenLetters", "12abc", "30", "12abc"},
    {"OutOf32Bits", "99999999999", "30", "99999999999"},
    {"TokenLongerThan255", std::string(300, '1'), "30", std::string(32, '1') + "..."},
    {"LoneDollar", "$", "30", "$"},
    {"WordForMinutes", "500", "x1", "x1"},
    {"ControlAndHighBytes", "500", "\x01\xff\xfe", "??"},  // \x01 is skipped as a blank
    {"TwoSigns", "500", "--5", "--5"},
    {"BinaryBoth", Garbage(30, 7, " \t\r\n\x1a"), Garbage(30, 8, " \t\r\n\x1a"), ""},
};

void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class BadConfigNumberTest : public BadFilesTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(BadConfigNumberTest, IsRunTimeError106AndWritesNothing) {
  NodeSetup setup;
  setup.max_bet_k = GetParam().max_bet_k;
  setup.max_bet_minutes = GetParam().max_bet_minutes;
  WriteNode(setup);
  fakes.line.Type(kWinningGameThenQuit);
  EXPECT_EQ(RunCall(), 106);
  const std::string& line = fakes.console.diagnostics();
  if (!GetParam().shown.empty()) {
    EXPECT_EQ(line, "CASKRO.CFG: /NODE/CASKRO.CFG: '" + GetParam().shown + "' is not a whole number\n");
  } else {
    EXPECT_TRUE(line.starts_with("CASKRO.CFG: /NODE/CASKRO.CFG: '") && line.ends_with("' is not a whole number\n"))
        << line;
  }
  EXPECT_TRUE(report().starts_with(RunTimeErrorReport(106, kConfigModule))) << report();
  ExpectNothingWritten();
}

INSTANTIATE_TEST_SUITE_P(Numbers, BadConfigNumberTest, ::testing::ValuesIn(kConfigCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Records at the ends of their ranges.

TEST_F(BadFilesTest, LossOnTheLargestDownloadTallyRoundsBackToItWithoutAnError) {
  WriteNode();
  // The largest value the format holds: a bet is far below its last place,
  // so the exact sum rounds back to it rather than past the top.
  const runtime::Real48 largest = runtime::Real48::FromBytes(runtime::Real48::Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
  original_user_file_ = WithFields(original_user_file_, 1, largest, 4, 25);
  fakes.files.AddFile(kUserFile, original_user_file_);
  const int losing_draws[] = {40, 0};  // Number 1 is 40, Number 2 is 20: L loses
  runtime::ScriptRandomDraws(losing_draws);
  fakes.line.Type(" d500\rl q ");
  EXPECT_EQ(RunCall(), 0);
  EXPECT_EQ(report(), kNormalReport);
  // The average per download and the count are held at the 16-bit top.
  EXPECT_EQ(UserFile(), WithFields(original_user_file_, 1, largest, INT16_MAX, 25));
}

TEST_F(BadFilesTest, CallersRecordAcrossTheReadBuffersEdgeIsWrittenToItsOwnSlot) {
  NodeSetup setup;
  setup.callers.clear();
  // Records 0..199 with the caller at 112, which spans byte 65536 of the file.
  constexpr std::size_t kCallerSlot = 112;
  for (std::size_t slot = 0; slot < 200; ++slot) {
    setup.callers.push_back(slot == kCallerSlot ? Caller{"ANN SMITH", 2500, 1200, 5, 4, 25}
                                                : Caller{"CALLER " + std::to_string(slot), 1, 2, 3, 4, 5});
  }
  ASSERT_LT(kCallerSlot * kUserRecordSize, 65536u);
  ASSERT_GT((kCallerSlot + 1) * kUserRecordSize, 65536u);
  WriteNode(setup);
  original_user_file_ += "partial";
  fakes.files.AddFile(kUserFile, original_user_file_);
  runtime::ScriptRandomDraws(kWinningDraws);
  fakes.line.Type(kWinningGameThenQuit);
  EXPECT_EQ(RunCall(), 0);
  EXPECT_EQ(UserFile(), WithFields(original_user_file_, kCallerSlot, runtime::Real48::FromDouble(900), 3, 25));
}

TEST_F(BadFilesTest, RecordWithNameLength255IsPassedOverAndKeptAsItWas) {
  WriteNode();
  // Slot 0 spells the caller's name, but its length byte says 255.
  original_user_file_[0] = static_cast<char>(255);
  original_user_file_.replace(1, 9, "ANN SMITH");
  fakes.files.AddFile(kUserFile, original_user_file_);
  runtime::ScriptRandomDraws(kWinningDraws);
  fakes.line.Type(kWinningGameThenQuit);
  EXPECT_EQ(RunCall(), 0);
  EXPECT_EQ(UserFile(), AfterWinningGame(original_user_file_));
}

TEST_F(BadFilesTest, OnlyRecordsWithNameLength255IsCallerNotFound) {
  WriteNode();
  for (std::size_t slot = 0; slot < 3; ++slot) original_user_file_[slot * kUserRecordSize] = static_cast<char>(255);
  fakes.files.AddFile(kUserFile, original_user_file_);
  fakes.line.Type(kWinningGameThenQuit);
  EXPECT_EQ(RunCall(), 100);
  EXPECT_TRUE(report().starts_with(RunTimeErrorReport(100, kConfigModule))) << report();
  ExpectNothingWritten();
}

}  // namespace
}  // namespace casino
