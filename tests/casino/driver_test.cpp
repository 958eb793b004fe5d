#include "casino/driver.h"

#include <gtest/gtest.h>

#include <string>

#include "casino/config.h"
#include "runtime/random.h"
#include "support/casino_fixture.h"

namespace casino {
namespace {

using testing_support::CasinoFixture;
using testing_support::FakeFileCall;
using testing_support::NodeSetup;

constexpr const char* kNormalReport = "Program terminated\r\nHalt code = 0\r\nNormal Termination\r\n";

class DriverTest : public CasinoFixture {};

TEST_F(DriverTest, QuitFromTheMenuWritesTheRecordOnceAndReportsNormalEnd) {
  WriteNode();
  fakes.line.Type(" q ");
  EXPECT_EQ(RunCall(), 0);
  EXPECT_EQ(report(), kNormalReport);
  EXPECT_EQ(fakes.files.CallCount(kUserFile, FakeFileCall::kWrite), 1);
  EXPECT_EQ(fakes.files.CallCount(kUserFile, FakeFileCall::kSync), 1);
  EXPECT_EQ(UserFile(), original_user_file_);
  // The report ends the local screen and never reaches the caller.
  EXPECT_TRUE(screen().ends_with(kNormalReport));
  EXPECT_EQ(sent().find("Program terminated"), std::string::npos);
}

TEST_F(DriverTest, CarrierLostAfterASettlementSavesTheSettledRecord) {
  WriteNode();
  const int draws[] = {10, 5};  // Number 1 is 10, Number 2 is 25
  runtime::ScriptRandomDraws(draws);
  fakes.line.Type(" d100\rl");  // a winning bet of 100 K-bytes, then the caller is gone
  fakes.line.HangUpWhenKeysRunOut();
  EXPECT_EQ(RunCall(), 1);
  EXPECT_EQ(report(), "Program terminated\r\nHalt code = 1\r\nCarrier LOST!\r\n");
  const UserRecordImage record = RecordAt(1);
  EXPECT_EQ(runtime::FormatWhole(record.DownloadK()), "1100");
  EXPECT_EQ(record.Downloads(), 4);  // 1100 / 300, the caller's average
  // Every other byte, of this record and the others, is as it was.
  std::string expected = original_user_file_;
  std::copy(record.bytes.begin(), record.bytes.end(), expected.begin() + kUserRecordSize);
  EXPECT_EQ(UserFile(), expected);
  EXPECT_NE(UserFile(), original_user_file_);
}

TEST_F(DriverTest, TimeUsedUpSavesTheRecord) {
  NodeSetup setup;
  setup.time_left = "3";
  WriteNode(setup);
  fakes.line.Type(" ");
  EXPECT_EQ(RunCall(), 2);
  EXPECT_EQ(report(), "Program terminated\r\nHalt code = 2\r\nTime Limit Exceeded / User Inactivity\r\n");
  EXPECT_EQ(fakes.files.CallCount(kUserFile, FakeFileCall::kWrite), 1);
}

TEST_F(DriverTest, IdleCallerIsReportedLikeTimeUpAndSaved) {
  WriteNode();
  fakes.line.Type(" ");
  EXPECT_EQ(RunCall(), 3);
  EXPECT_EQ(report(), "Program terminated\r\nHalt code = 3\r\nTime Limit Exceeded / User Inactivity\r\n");
  EXPECT_EQ(fakes.files.CallCount(kUserFile, FakeFileCall::kWrite), 1);
  EXPECT_EQ(UserFile(), original_user_file_);
}

TEST_F(DriverTest, AnsiOptionColoursTheGamesForAGraphicsLineOfTwo) {
  const int draws[] = {10, 5};
  for (const bool forced : {false, true}) {
    SCOPED_TRACE(forced ? "--ansi" : "as the drop file says");
    NodeSetup setup;
    setup.ansi = "2";
    WriteNode(setup);
    fakes.line.ClearSent();
    runtime::ScriptRandomDraws(draws);
    fakes.line.Type(" d100\rl q ");
    ProgramSettings settings;
    settings.door.force_ansi = forced;
    ASSERT_EQ(RunCall(settings), 0) << report();
    // The game's heading comes in its colours, or plain.
    EXPECT_EQ(GameScreen().empty(), !forced) << sent();
    EXPECT_EQ(sent().find("\x1b[0;1;33;40m") != std::string::npos, forced) << sent();
  }
}

TEST_F(DriverTest, CommandLinePathsAreNotMatchedInAnotherCase) {
  // Only /var/log/Caskro and /Bbs/node4 exist; the command line says otherwise.
  WriteNode();
  fakes.files.AddDirectory("/var/log/Caskro");
  fakes.files.AddFile("/Bbs/node4/DORINFO1.DEF", fakes.files.Contents("C:\\NODE\\DORINFO1.DEF").value());
  fakes.line.Type(" q ");
  ProgramSettings settings;
  settings.log_file = "/var/log/caskro/calls.log";
  settings.door.drop_file = "/bbs/node4";
  EXPECT_EQ(RunCall(settings), 5);
  EXPECT_EQ(fakes.files.Contents("/var/log/Caskro/calls.log"), std::nullopt);
  EXPECT_NE(fakes.console.diagnostics().find("log: /var/log/caskro/calls.log: No such file or directory"),
            std::string::npos)
      << fakes.console.diagnostics();
  EXPECT_NE(fakes.console.diagnostics().find("drop file: /bbs/node4: No such file or directory"), std::string::npos)
      << fakes.console.diagnostics();

  // The door directory likewise; as written, each is found.
  ProgramSettings elsewhere;
  elsewhere.door_directory = "/node";
  EXPECT_EQ(RunCall(elsewhere), 6);
  settings.log_file = "/var/log/Caskro/calls.log";
  settings.door.drop_file = "/Bbs/node4";
  settings.door_directory = "/NODE";
  fakes.line.Type(" q ");
  EXPECT_EQ(RunCall(settings), 0) << report();
  EXPECT_NE(fakes.files.Contents("/var/log/Caskro/calls.log"), std::nullopt);
}

TEST_F(DriverTest, MissingDropFileIsHaltFiveWithNoThirdLine) {
  WriteNode();
  fakes.files.AddFile("C:\\NODE\\CASKRO.CFG", "C:\\ELSEWHERE\r\nC:\\NODE\r\n1\r\n1\r\n");
  fakes.files.AddDirectory("C:\\ELSEWHERE");
  EXPECT_EQ(RunCall(), 5);
  EXPECT_EQ(report(), "Program terminated\r\nHalt code = 5\r\n");
  EXPECT_EQ(fakes.files.CallCount(kUserFile, FakeFileCall::kRead), 0);
}

TEST_F(DriverTest, CallerNotFoundIsRunTimeError100AndTheFileIsUnchanged) {
  NodeSetup setup;
  setup.first_name = "NOBODY";
  WriteNode(setup);
  EXPECT_EQ(RunCall(), 100);
  const std::string prefix =
      "Program terminated\r\nRun-time error occurred\r\nExitcode = 100\r\nAddress of error:\r\n  Segment: 2\r\n"
      "  Offset:  ";
  ASSERT_TRUE(report().starts_with(prefix)) << report();
  EXPECT_TRUE(report().ends_with("\r\n"));
  EXPECT_EQ(report().find("Halt code"), std::string::npos);
  EXPECT_EQ(report().find("Runtime error"), std::string::npos);
  EXPECT_EQ(UserFile(), original_user_file_);
  EXPECT_EQ(fakes.files.CallCount(kUserFile, FakeFileCall::kWrite), 0);
}

TEST_F(DriverTest, MissingConfigurationIsShownLocallyAndEndsNormally) {
  WriteNode();
  fakes.files.SetCurrentDirectory("C:\\EMPTY");
  EXPECT_EQ(RunCall(), 0);
  EXPECT_EQ(screen(), std::string("\"CASKRO.CFG\" File not Found!\r\n") + kNormalReport);
  EXPECT_EQ(sent(), "");
}

TEST_F(DriverTest, MissingUserFileIsShownToTheCallerToo) {
  WriteNode();
  fakes.files.AddFile("C:\\NODE\\CASKRO.CFG", "C:\\NODE\r\nC:\\NOUSERS\r\n1\r\n1\r\n");
  EXPECT_EQ(RunCall(), 0);
  EXPECT_EQ(sent(), "User File not Found!\r\n");
  EXPECT_EQ(report(), kNormalReport);
}

TEST_F(DriverTest, CutOffWhileTellingTheCallerNoUserFileWritesNoRecord) {
  WriteNode();
  fakes.files.AddFile("C:\\NODE\\CASKRO.CFG", "C:\\NODE\r\nC:\\NOUSERS\r\n1\r\n1\r\n");
  fakes.line.DropCarrierAfterSent(4);
  EXPECT_EQ(RunCall(), 1);
  EXPECT_EQ(report(), "Program terminated\r\nHalt code = 1\r\nCarrier LOST!\r\n");
  EXPECT_EQ(UserFile(), original_user_file_);
}

TEST_F(DriverTest, BadMaximumBetIsRunTimeError106) {
  WriteNode();
  fakes.files.AddFile("C:\\NODE\\CASKRO.CFG", "C:\\NODE\r\nC:\\NODE\r\nlots\r\n1\r\n");
  EXPECT_EQ(RunCall(), 106);
  EXPECT_NE(report().find("Exitcode = 106\r\n"), std::string::npos);
  EXPECT_EQ(UserFile(), original_user_file_);
}

TEST_F(DriverTest, CtrlCAtTheConsoleEndsWith255AndSavesNothing) {
  WriteNode();
  fakes.console.Type("\x03");
  fakes.line.Type(" ");
  EXPECT_EQ(RunCall(), 255);
  EXPECT_EQ(report(), "Program terminated\r\nHalt code = 255\r\n");
  EXPECT_EQ(fakes.files.CallCount(kUserFile, FakeFileCall::kWrite), 0);
}

TEST_F(DriverTest, FailedSaveInTheReportIsTheRuntimesOwnError) {
  WriteNode();
  fakes.files.FailCall(kUserFile, FakeFileCall::kWrite, 1, 101);
  fakes.line.Type(" ");
  fakes.line.HangUpWhenKeysRunOut();
  EXPECT_EQ(RunCall(), 101);
  const std::string& text = report();
  EXPECT_TRUE(text.starts_with("Program terminated\r\nHalt code = 1\r\nCarrier LOST!\r\nRuntime error 101 at "))
      << text;
}

TEST_F(DriverTest, FailedWriteOnQuitIsARunTimeError) {
  WriteNode();
  fakes.files.FailCall(kUserFile, FakeFileCall::kSync, 1, 101);
  fakes.line.Type(" q ");
  EXPECT_EQ(RunCall(), 101);
  EXPECT_NE(report().find("Run-time error occurred\r\nExitcode = 101\r\n"), std::string::npos);
}

TEST_F(DriverTest, HangupSignalSavesTheRecord) {
  WriteNode();
  fakes.line.Type(" ");
  fakes.console.RaiseHangup();
  EXPECT_EQ(RunCall(), 1);
  EXPECT_EQ(report(), "Program terminated\r\nHalt code = 1\r\nCarrier LOST!\r\n");
}

TEST_F(DriverTest, FirstOfTwoRecordsWithTheSameNameIsUsed) {
  NodeSetup setup;
  setup.callers = {{"ANN SMITH", 0, 500, 1, 1, 10}, {"ANN SMITH", 0, 900, 1, 1, 10}};
  WriteNode(setup);
  const int draws[] = {40, 0};  // Number 1 is 40, Number 2 is 20: L loses
  runtime::ScriptRandomDraws(draws);
  fakes.line.Type(" d7\rl q ");
  EXPECT_EQ(RunCall(), 0);
  EXPECT_EQ(runtime::FormatWhole(RecordAt(0).DownloadK()), "507");
  EXPECT_EQ(runtime::FormatWhole(RecordAt(1).DownloadK()), "900");
}

TEST_F(DriverTest, RunsAgainInTheSameProcess) {
  WriteNode();
  fakes.line.Type(" q ");
  EXPECT_EQ(RunCall(), 0);
  fakes.console.ClearScreen();
  fakes.line.Type(" q ");
  EXPECT_EQ(RunCall(), 0);
  EXPECT_EQ(report(), kNormalReport);
}

}  // namespace
}  // namespace casino
