// The sysop's call log as a whole call on fakes writes it: the lines of each
// event, byte for byte, and a log that fails without harm to the call.
#include "door/call_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "casino/driver.h"
#include "door/line_charset.h"
#include "runtime/random.h"
#include "support/caller.h"
#include "support/casino_fixture.h"

namespace casino {
namespace {

using testing_support::CasinoFixture;
using testing_support::FakeFileCall;
using testing_support::NodeSetup;

constexpr const char* kLog = "/var/log/caskro/calls.log";
constexpr int kWinningDraws[] = {10, 5};  // High / Low: "l" wins

class CallLogTest : public CasinoFixture {
 protected:
  void SetUp() override {
    CasinoFixture::SetUp();
    fakes.files.AddDirectory("/var/log/caskro");
    fakes.clock.SetUtcOffset(3600);
  }
  ProgramSettings Logging() {
    ProgramSettings settings;
    settings.log_file = kLog;
    settings.process_id = 4242;
    return settings;
  }
  std::vector<std::string> LogLines() {
    const std::string text = fakes.files.Contents(kLog).value_or("");
    EXPECT_TRUE(text.empty() || text.ends_with('\n')) << "a line without its end";
    return testing_support::LfLines(text);
  }
};

TEST_F(CallLogTest, StartGamesAndEndOfACall) {
  WriteNode();
  const int draws[] = {10, 5, 40, 0};  // won, then lost
  runtime::ScriptRandomDraws(draws);
  fakes.line.Type(" d100\rl d7\rl a2d3\rl q ");
  ASSERT_EQ(RunCall(Logging()), 0) << report();
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 5u) << fakes.files.Contents(kLog).value_or("");
  EXPECT_EQ(lines[0],
            "2026-12-22T10:00:30+01:00 call=20261222T100030-4242 node=- event=start caller=\"ANN SMITH\" link=socket "
            "charset=cp437 k=1200 minutes=25");
  EXPECT_TRUE(lines[1].ends_with(
      " node=- event=game caller=\"ANN SMITH\" game=high-low mode=k stake=100 outcome=\"You Won!\" result=won "
      "balance=1100"))
      << lines[1];
  EXPECT_TRUE(lines[2].ends_with(
      " event=game caller=\"ANN SMITH\" game=high-low mode=k stake=7 outcome=\"You Lost...\" result=lost "
      "balance=1107"))
      << lines[2];
  EXPECT_TRUE(lines[3].ends_with(" game=high-low mode=minutes stake=3 outcome=\"You Lost...\" result=lost balance=22"))
      << lines[3];
  EXPECT_TRUE(lines[4].ends_with(
      " event=end caller=\"ANN SMITH\" halt=0 reason=\"Normal Termination\" saved=yes k=1107 minutes=22 net_k=-93 "
      "net_minutes=-3"))
      << lines[4];
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.starts_with("2026-12-22T10:0")) << line;
    EXPECT_NE(line.find(" call=20261222T100030-4242 node=- event="), std::string::npos) << line;
  }
  // One write a line, none under the user file's lock.
  EXPECT_EQ(fakes.files.CallCount(kLog, FakeFileCall::kWrite), 5);
}

TEST_F(CallLogTest, EachEndSaysHowAndWhetherTheRecordWasSaved) {
  struct Case {
    const char* name;
    std::function<void(testing_support::FakePlatform&)> arrange;
    int status;
    const char* end;  // the end line after the caller
  };
  const Case cases[] = {
      {"CtrlCAtTheConsole",
       [](testing_support::FakePlatform& f) {
         f.console.Type("\x03");
         f.line.Type(" ");
       },
       255, "halt=255 reason=\"Stopped at the console\" saved=no k=1200 minutes=25 net_k=+0 net_minutes=+0"},
      // Last: the line stays hung up.
      {"CarrierLost",
       [](testing_support::FakePlatform& f) {
         f.line.Type(" ");
         f.line.HangUpWhenKeysRunOut();
       },
       1, "halt=1 reason=\"Carrier LOST!\" saved=yes k=1200 minutes=25 net_k=+0 net_minutes=+0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (fakes.files.Contents(kLog)) fakes.files.RemoveFile(kLog);
    WriteNode();
    c.arrange(fakes);
    EXPECT_EQ(RunCall(Logging()), c.status);
    const std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().ends_with(std::string(" event=end caller=\"ANN SMITH\" ") + c.end)) << lines.back();
  }
}

TEST_F(CallLogTest, EarlyEndsNameTheirCauseTheDropFilesCallerAndTheNode) {
  NodeSetup nobody;
  nobody.first_name = "NOBODY";
  struct Case {
    const char* name;
    NodeSetup setup;
    std::function<void(testing_support::FakePlatform&)> arrange;
    int status;
    const char* end;  // the end line from node= on
  };
  const Case cases[] = {
      {"UnknownCaller", nobody, [](testing_support::FakePlatform&) {}, 100,
       "node=7 event=end caller=\"NOBODY SMITH\" halt=100 reason=\"no caller record\" saved=no"},
      {"NoUserFile", {}, [](testing_support::FakePlatform& f) { f.files.RemoveFile(kUserFile); }, 0,
       "node=7 event=end caller=\"ANN SMITH\" halt=0 reason=\"user file not found\" saved=no"},
      {"NoConfiguration", {}, [](testing_support::FakePlatform& f) { f.files.RemoveFile("C:\\NODE\\CASKRO.CFG"); },
       0, "node=7 event=end caller=\"\" halt=0 reason=\"no configuration\" saved=no"},
      {"NoDropFile", {}, [](testing_support::FakePlatform& f) { f.files.RemoveFile("C:\\NODE\\DORINFO1.DEF"); }, 5,
       "node=7 event=end caller=\"\" halt=5 reason=\"No drop file\" saved=no"},
      {"UserFileGoneAtTheSave", {},
       [](testing_support::FakePlatform& f) {
         f.line.Type(" q ");
         f.line.CallAfterSent(1, [&f] { f.files.RemoveFile(kUserFile); });
       },
       2,
       "node=7 event=end caller=\"ANN SMITH\" halt=2 reason=\"user file not found\" saved=no k=1200 minutes=25 "
       "net_k=+0 net_minutes=+0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (fakes.files.Contents(kLog)) fakes.files.RemoveFile(kLog);
    WriteNode(c.setup);
    fakes.line.ClearSent();
    c.arrange(fakes);
    ProgramSettings settings = Logging();
    settings.door.node = 7;
    EXPECT_EQ(RunCall(settings), c.status) << report();
    const std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().ends_with(std::string(" ") + c.end)) << lines.back();
  }
}

TEST_F(CallLogTest, AnEarlyEndsLineForStandardErrorIsLoggedToo) {
  NodeSetup setup;
  setup.first_name = "NOBODY";
  WriteNode(setup);
  EXPECT_EQ(RunCall(Logging()), 100);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  // The line for standard error is in the log too.
  EXPECT_TRUE(
      lines[0].ends_with(" node=- event=error caller=\"NOBODY SMITH\" text=\"NOBODY SMITH: not in /NODE/USER.LST\""))
      << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" node=- event=end caller=\"NOBODY SMITH\" halt=100 reason=\"no caller record\" saved=no"))
      << lines[1];
}

TEST_F(CallLogTest, EveryLineForStandardErrorIsLoggedWithItsCaller) {
  WriteNode();
  runtime::ScriptRandomDraws(kWinningDraws);
  fakes.line.Type(" d100\rl q ");
  fakes.files.FailCall(kUserFile, FakeFileCall::kSync, 1, platform::kDiskWriteError);
  EXPECT_EQ(RunCall(Logging()), 101);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 4u);
  const std::string line = fakes.console.diagnostics().substr(0, fakes.console.diagnostics().size() - 1);
  EXPECT_TRUE(lines[2].ends_with(" event=error caller=\"ANN SMITH\" text=" + door::QuotedLogText(line))) << lines[2];
  EXPECT_TRUE(lines[3].find(" event=end ") != std::string::npos) << lines[3];
}

// Calls one after the other, or at once on other nodes, are told apart by
// their ids: another process, or the same number a second later.
TEST_F(CallLogTest, EveryCallHasItsOwnId) {
  std::vector<std::string> ids;
  for (const std::int64_t process_id : {4242, 4243, 4242}) {
    WriteNode();
    fakes.line.Type(" q ");
    ProgramSettings settings = Logging();
    settings.process_id = process_id;
    ASSERT_EQ(RunCall(settings), 0) << report();
    fakes.clock.Advance(1000);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 2 * (ids.size() + 1));
    const std::string& start = lines[lines.size() - 2];
    const std::size_t at = start.find(" call=");
    ASSERT_NE(at, std::string::npos) << start;
    const std::string id = start.substr(at + 1, start.find(' ', at + 1) - at - 1);
    EXPECT_NE(lines.back().find(" " + id + " "), std::string::npos) << lines.back();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0) << id;
    ids.push_back(id);
  }
  EXPECT_EQ(ids[0], "call=20261222T100030-4242");
  EXPECT_EQ(ids[2], "call=20261222T100032-4242");
}

TEST_F(CallLogTest, StartComesFirstThenTheJoin) {
  NodeSetup setup;
  setup.callers = {{"BOB JONES", 10, 20, 1, 2, 3}};
  WriteNode(setup);
  fakes.line.Type(" q ");
  ProgramSettings settings = Logging();
  settings.join = JoinBalance{250, 15};
  settings.door.node = 7;
  ASSERT_EQ(RunCall(settings), 0) << report();
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].ends_with(" node=7 event=start caller=\"ANN SMITH\" link=socket charset=cp437 k=250 minutes=15"))
      << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" node=7 event=join caller=\"ANN SMITH\" k=250 minutes=15")) << lines[1];
}

// The sysop tells the nodes' logs apart by the node the board started the
// door for, not by the one a DOOR32.SYS names.
TEST_F(CallLogTest, EveryLineNamesTheNodeGivenOverTheOneDoor32Names) {
  WriteNode();
  fakes.files.AddFile("/bbs/temp/door32.sys",
                      "2\r\n7\r\n38400\r\nKro BBS\r\n17\r\nANN SMITH\r\nannie\r\n50\r\n45\r\n1\r\n3\r\n");
  fakes.line.Type(" q ");
  ProgramSettings settings = Logging();
  settings.door.drop_file = "/bbs/temp/door32.sys";
  settings.door.node = 5;
  ASSERT_EQ(RunCall(settings), 0) << report();
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) EXPECT_NE(line.find(" node=5 event="), std::string::npos) << line;
}

TEST_F(CallLogTest, LogThatCannotBeOpenedWarnsOnceAndTheCallGoesOn) {
  WriteNode();
  runtime::ScriptRandomDraws(kWinningDraws);
  fakes.line.Type(" d100\rl q ");
  ProgramSettings settings;
  settings.log_file = "/no/such/dir/calls.log";
  ASSERT_EQ(RunCall(settings), 0);
  EXPECT_EQ(fakes.console.diagnostics(), "log: /no/such/dir/calls.log: No such file or directory; calls are not logged\n");
  EXPECT_EQ(runtime::FormatWhole(RecordAt(1).DownloadK()), "1100");
}

TEST_F(CallLogTest, LogThatFailsToWriteWarnsOnceAndTheCallGoesOn) {
  WriteNode();
  runtime::ScriptRandomDraws(kWinningDraws);
  fakes.line.Type(" d100\rl q ");
  fakes.files.FailCall(kLog, FakeFileCall::kWrite, 2, platform::kDiskWriteError);
  ASSERT_EQ(RunCall(Logging()), 0) << report();
  EXPECT_EQ(report(), "Program terminated\r\nHalt code = 0\r\nNormal Termination\r\n");
  // Its own warning is not written into it.
  EXPECT_EQ(LogLines().size(), 1u);
  const std::string warning = fakes.console.diagnostics();
  EXPECT_EQ(warning, "log: /var/log/caskro/calls.log: write: Input/output error; no more calls are logged\n");
  EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;
  EXPECT_EQ(runtime::FormatWhole(RecordAt(1).DownloadK()), "1100");
}

TEST_F(CallLogTest, TheStartSaysTheCallersCharsetAndWhatTheTerminalAnswered) {
  struct Case {
    const char* name;
    door::CharsetChoice charset;
    std::string port;
    std::string answer;  // the terminal's, 40 ms after the call starts
    const char* fields;  // of the start line, between the link and the balances
  };
  const Case cases[] = {
      {"PcSetChosen", door::CharsetChoice::kCp437, "COM1", "", "link=socket charset=cp437"},
      {"Utf8Chosen", door::CharsetChoice::kUtf8, "COM1", "", "link=socket charset=utf8"},
      {"Utf8Answer", door::CharsetChoice::kAuto, "COM1", "\x1b[1;2R", "link=socket charset=utf8 probe_column=2 probe_ms=40"},
      {"PcAnswer", door::CharsetChoice::kAuto, "COM1", "\x1b[1;4R", "link=socket charset=cp437 probe_column=4 probe_ms=40"},
      {"NoAnswer", door::CharsetChoice::kAuto, "COM1", "", "link=socket charset=cp437 probe_column=none probe_ms=2000"},
      {"LocalCall", door::CharsetChoice::kAuto, "COM0", "", "link=local charset=auto"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (fakes.files.Contents(kLog)) fakes.files.RemoveFile(kLog);
    NodeSetup setup;
    setup.port = c.port;
    WriteNode(setup);
    if (c.port == "COM0") {
      fakes.console.Type(" q ");
    } else {
      fakes.line.Type(" q ");
    }
    if (!c.answer.empty()) fakes.line.TypeAt(fakes.clock.now_ms() + 40, c.answer);
    ProgramSettings settings = Logging();
    settings.door.charset = c.charset;
    ASSERT_EQ(RunCall(settings), 0) << report();
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with(std::string(" event=start caller=\"ANN SMITH\" ") + c.fields + " k=1200 minutes=25"))
        << lines[0];
  }
}

TEST_F(CallLogTest, NoLogWithoutTheOption) {
  WriteNode();
  fakes.line.Type(" q ");
  ASSERT_EQ(RunCall(), 0);
  EXPECT_EQ(fakes.files.Contents(kLog), std::nullopt);
  EXPECT_EQ(fakes.console.diagnostics(), "");
}

TEST(LogFieldsTest, FormsOfValues) {
  door::LogFields fields;
  fields.Number("a", -3)
      .Signed("b", 0)
      .Signed("c", -2)
      .Decimal("d", 1234)
      .Decimal("e", 1234.5)
      .Decimal("f", 1e20)
      .Decimal("g", -0.0)
      .SignedDecimal("h", 0.25)
      .Text("i", "say \"hi\"\\\x01\x82");
  EXPECT_EQ(fields.str(),
            " a=-3 b=+0 c=-2 d=1234 e=1234.5 f=100000000000000000000 g=0 h=+0.25 i=\"say \\\"hi\\\"\\\\\\x01\\x82\"");
}

}  // namespace
}  // namespace casino
