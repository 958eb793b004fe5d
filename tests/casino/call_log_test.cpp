// The sysop's call log as a whole call on fakes writes it: the lines of each
// event, byte for byte, and a log that fails without harm to the call.
#include "door/call_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "casino/driver.h"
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
  EXPECT_EQ(lines[0], "2026-12-22T10:00:30+01:00 node=- event=start caller=\"ANN SMITH\" link=socket k=1200 minutes=25");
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
  for (const std::string& line : lines) EXPECT_TRUE(line.starts_with("2026-12-22T10:0")) << line;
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

TEST_F(CallLogTest, EarlyEndsAreLoggedWithoutACaller) {
  NodeSetup setup;
  setup.first_name = "NOBODY";
  WriteNode(setup);
  EXPECT_EQ(RunCall(Logging()), 100);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  // The line for standard error is in the log too.
  EXPECT_TRUE(lines[0].ends_with(" node=- event=error caller=\"\" text=\"NOBODY SMITH: not in /NODE/USER.LST\""))
      << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" node=- event=end caller=\"\" halt=100 reason=\"Run-time error\" saved=no"))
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

TEST_F(CallLogTest, JoinedCallerIsLoggedBeforeTheStart) {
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
  EXPECT_TRUE(lines[0].ends_with(" node=7 event=join caller=\"ANN SMITH\" k=250 minutes=15")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" node=7 event=start caller=\"ANN SMITH\" link=socket k=250 minutes=15")) << lines[1];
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
