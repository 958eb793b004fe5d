// The real program in a scratch node directory, run as a BBS runs it, with
// the local console on pipes: the ways a call cannot start, a whole local
// call, and the local ends of a call.
#include <errno.h>
#include <signal.h>
#include <string.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "casino/user_record.h"
#include "runtime/real48.h"
#include "support/caller.h"
#include "support/casino_script.h"
#include "support/door_node.h"
#include "support/posix_test_io.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ChildProcess;
using testing_support::ChildSetup;
using testing_support::DoorNode;
using testing_support::ExitStatus;
using testing_support::Printable;
using testing_support::Tail;
using testing_support::WithoutLineEnds;
using testing_support::ScriptedCaller;
using testing_support::TempDir;

constexpr const char* kNormalReport = "Program terminated\r\nHalt code = 0\r\nNormal Termination\r\n";
constexpr std::size_t kCallerSlot = 1;  // ANN SMITH, the second record

ChildSetup DoorIn(const TempDir& dir) { return testing_support::DoorIn(dir.path()); }

// ---------------------------------------------------------------------------
// Calls that end before the caller sees anything.

struct StartFailure {
  const char* name;
  std::function<void(DoorNode&, const TempDir&, ChildSetup&)> arrange;
  int exit_code;
  // The whole of standard output; {DIR} stands for the node directory and
  // {N} for a whole number.
  std::string report_pattern;
  // The one line on standard error, with {DIR} as above.
  std::string diagnostic;
};

// Whether text is pattern, where each "{N}" in pattern stands for a whole
// number.
bool MatchesWithNumbers(std::string_view text, std::string_view pattern) {
  const std::size_t hole = pattern.find("{N}");
  if (hole == std::string_view::npos) return text == pattern;
  if (!text.starts_with(pattern.substr(0, hole))) return false;
  text.remove_prefix(hole);
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  return digits > 0 && MatchesWithNumbers(text.substr(digits), pattern.substr(hole + 3));
}

std::string LinkFailure(std::string_view label, int error) {
  return std::string(label) + ": " + ::strerrordesc_np(error) + "\r\n" +
         "Program terminated\r\nHalt code = 1\r\nCarrier LOST!\r\n";
}

const StartFailure kStartFailures[] = {
    {"NoConfigurationFile", [](DoorNode& node, const TempDir&, ChildSetup&) { node.write_config = false; }, 0,
     std::string("\"CASKRO.CFG\" File not Found!\r\n") + kNormalReport,
     "caskro: CASKRO.CFG: {DIR}/CASKRO.CFG: No such file or directory\n"},
    {"NoDropFileInTheCurrentDirectory",
     [](DoorNode& node, const TempDir&, ChildSetup&) { node.write_drop_file = false; }, 5,
     "Program terminated\r\nHalt code = 5\r\n", "caskro: drop file: {DIR}: no dorinfo1.def or DOOR32.SYS\n"},
    {"NoDropFileInTheNamedDirectory",
     [](DoorNode& node, const TempDir& dir, ChildSetup&) {
       node.drop_directory = "Nodes\\Two";
       node.drop_directory_on_disk = "nodes/one";
       dir.Write("nodes/two/README", "not a drop file\r\n");
     },
     5, "Program terminated\r\nHalt code = 5\r\n", "caskro: drop file: {DIR}/nodes/two: no dorinfo1.def or DOOR32.SYS\n"},
    {"DropDirectoryMissing",
     [](DoorNode& node, const TempDir&, ChildSetup&) { node.drop_directory = "nowhere\\Sub"; }, 6,
     "Cannot change to directory NOWHERE\\SUB! Aborting...\r\nProgram terminated\r\nHalt code = 6\r\n",
     "caskro: drop-file directory: {DIR}/nowhere/Sub: No such file or directory\n"},
    {"DropDirectoryMissingFromTheRoot",
     [](DoorNode& node, const TempDir&, ChildSetup&) { node.drop_directory = "c:\\no-such-caskro-dir\\node1"; },
     6,
     "Cannot change to directory C:\\NO-SUCH-CASKRO-DIR\\NODE1! Aborting...\r\nProgram terminated\r\n"
     "Halt code = 6\r\n", "caskro: drop-file directory: /no-such-caskro-dir/node1: No such file or directory\n"},
    {"CallerNotInTheUserFile", [](DoorNode& node, const TempDir&, ChildSetup&) { node.first_name = "NOBODY"; },
     100,
     "Program terminated\r\nRun-time error occurred\r\nExitcode = 100\r\nAddress of error:\r\n"
     "  Segment: {N}\r\n  Offset:  {N}\r\n",
     "caskro: NOBODY SMITH: not in {DIR}/USER.LST\n"},
    {"LinkDeviceMissing",
     [](DoorNode& node, const TempDir& dir, ChildSetup& setup) {
       node.port = "COM1";
       setup.environment.push_back({"DOOR_COM1", (dir.path() / "no-such-tty").string()});
     },
     1, LinkFailure("COM1 ({DIR}/no-such-tty)", ENOENT), "caskro: COM1 ({DIR}/no-such-tty): No such file or directory\n"},
    {"LinkIsADirectory",
     [](DoorNode& node, const TempDir& dir, ChildSetup& setup) {
       node.port = "COM2";
       setup.environment.push_back({"DOOR_COM2", dir.path().string()});
     },
     1, LinkFailure("COM2 ({DIR})", EISDIR), "caskro: COM2 ({DIR}): Is a directory\n"},
    {"LinkDescriptorNotOpen",
     [](DoorNode& node, const TempDir&, ChildSetup& setup) {
       node.port = "COM1";
       setup.environment.push_back({"DOOR_COM1", "fd:47"});
     },
     1, LinkFailure("COM1 (fd:47)", EBADF), "caskro: COM1 (fd:47): Bad file descriptor\n"},
};

void PrintTo(const StartFailure& failure, std::ostream* out) { *out << failure.name; }

class StartFailureTest : public ::testing::TestWithParam<StartFailure> {};

TEST_P(StartFailureTest, EndsWithItsReportAndLeavesTheUserFileAlone) {
  const StartFailure& failure = GetParam();
  TempDir dir;
  DoorNode node;
  ChildSetup setup = DoorIn(dir);
  failure.arrange(node, dir, setup);
  node.Write(dir);

  ChildProcess door(std::move(setup));
  const ExitStatus status = door.Finish();
  const std::string report = door.StandardOutput();
  EXPECT_TRUE(status.ExitedWith(failure.exit_code)) << status.Describe();

  const auto in_dir = [&](std::string pattern) {
    for (std::size_t at; (at = pattern.find("{DIR}")) != std::string::npos;) pattern.replace(at, 5, dir.path().string());
    return pattern;
  };
  EXPECT_TRUE(MatchesWithNumbers(report, in_dir(failure.report_pattern))) << "standard output: " << Printable(report);
  EXPECT_EQ(door.StandardError(), in_dir(failure.diagnostic));
  EXPECT_EQ(node.UserFileIn(dir), node.UserFileBytes());
}

INSTANTIATE_TEST_SUITE_P(Ends, StartFailureTest, ::testing::ValuesIn(kStartFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A local call: the sysop at the console, keys on standard input.

struct LocalCall {
  std::unique_ptr<ChildProcess> door;
  std::unique_ptr<ScriptedCaller> console;
};

LocalCall StartLocalCall(ChildSetup setup) {
  testing_support::PipePair keys;
  testing_support::PipePair screen;
  setup.standard_input = std::move(keys.read_end);
  setup.standard_output = std::move(screen.write_end);
  LocalCall call;
  call.door = std::make_unique<ChildProcess>(std::move(setup));
  call.console = std::make_unique<ScriptedCaller>(std::move(screen.read_end), std::move(keys.write_end));
  return call;
}

TEST(LocalCallTest, MenuStatisticsModesAndInstructionsThenQuitLeaveTheUserFileAsItWas) {
  TempDir dir;
  DoorNode node;
  // The names as a sysop might write them, in a different case from disk.
  node.drop_directory = "Nodes\\One\\";
  node.drop_directory_on_disk = "nodes/one";
  node.user_directory = "DATA";
  node.user_directory_on_disk = "data";
  node.Write(dir);
  LocalCall call = StartLocalCall(DoorIn(dir));
  ScriptedCaller& console = *call.console;

  EXPECT_EQ(console.ReadUntil("Press Any Key"),
            WithoutLineEnds(testing_support::kOpeningScreen) + "\x1b[22;33H\x1b[0;1;32;40mPress Any Key");
  console.Send(" ");
  EXPECT_EQ(testing_support::ReadMenu(console), "Gamble Mode : Download K-Bytes");

  console.Send("p");
  const std::string statistics = testing_support::StripAnsi(console.ReadUntil("Press Any Key"));
  for (const char* row : {"User Name : ANN SMITH\r\n", "Upload K  : 1234\r\n", "Upload #  : 1\r\n",
                          "Download K: 3000\r\n", "Download #: 10\r\n", "Time Bank : 50\r\n"}) {
    EXPECT_NE(statistics.find(row), std::string::npos) << row << " in " << Printable(statistics);
  }
  console.Send("x");
  EXPECT_EQ(testing_support::ReadMenu(console), "Gamble Mode : Download K-Bytes");

  console.Send("a");
  EXPECT_NE(console.ReadUntil("Enter Choice : ").find(WithoutLineEnds(testing_support::kSelectScreen)),
            std::string::npos);
  console.Send("2");
  EXPECT_EQ(testing_support::ReadMenu(console), "Gamble Mode : Time Bank Minutes");
  console.Send("A");
  console.ReadUntil("Enter Choice : ");
  console.Send("9");  // not a mode: still choosing
  console.Send("1");
  EXPECT_EQ(testing_support::ReadMenu(console), "Gamble Mode : Download K-Bytes");

  // The instructions, paged: a full page, then "n" stops them.
  console.Send("i");
  std::string page = console.ReadUntil("More? (Y,n) ");
  EXPECT_NE(page.find(testing_support::UserDocsLine(24) + "\r\n"), std::string::npos) << Printable(page);
  EXPECT_EQ(page.find(testing_support::UserDocsLine(25)), std::string::npos);
  console.Send("n");
  std::string rest = console.ReadUntil("Press a Key to Continue");
  EXPECT_EQ(rest.find("Rule"), std::string::npos) << Printable(rest);
  console.Send(" ");
  testing_support::ReadMenu(console);

  // Again, and Enter goes on to the rest, with the prompt rubbed out first.
  console.Send("I");
  console.ReadUntil("More? (Y,n) ");
  console.Send("\r");
  rest = console.ReadUntil("Press a Key to Continue");
  std::string rub_out;
  for (int i = 0; i < 12; ++i) rub_out += "\b \b";
  EXPECT_TRUE(rest.starts_with(rub_out)) << Printable(rest);
  for (int line = 25; line <= testing_support::kUserDocsLines; ++line) {
    EXPECT_NE(rest.find(testing_support::UserDocsLine(line) + "\r\n"), std::string::npos) << line;
  }
  console.Send(" ");
  testing_support::ReadMenu(console);

  console.Send("Q");
  const std::string final_screen = console.ReadUntil("Press Any Key");
  EXPECT_NE(final_screen.find(WithoutLineEnds(testing_support::kFinalScreen)), std::string::npos);
  EXPECT_NE(testing_support::StripAnsi(final_screen).find(node.bbs_name), std::string::npos);
  console.Send(" ");
  ASSERT_TRUE(console.ReadToEnd());

  const ExitStatus status = call.door->Finish();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
  EXPECT_TRUE(console.received().ends_with(std::string("\r\n") + kNormalReport))
      << Tail(console.received());
  EXPECT_EQ(node.UserFileIn(dir), node.UserFileBytes());
}

// A local call ended after one High/Low game: how it ends decides whether
// the game's result reaches the user file.
enum class LocalEnd { kCtrlC, kInputEnds, kHangupSignal, kTerminateSignal };

struct LocalEndCase {
  const char* name;
  LocalEnd end;
  int exit_code;
  const char* report;
  bool saved;
};

const LocalEndCase kLocalEnds[] = {
    {"CtrlC", LocalEnd::kCtrlC, 255, "Program terminated\r\nHalt code = 255\r\n", false},
    {"InputEnds", LocalEnd::kInputEnds, 255, "Program terminated\r\nHalt code = 255\r\n", false},
    {"Sighup", LocalEnd::kHangupSignal, 1, "Program terminated\r\nHalt code = 1\r\nCarrier LOST!\r\n", true},
    {"Sigterm", LocalEnd::kTerminateSignal, 1, "Program terminated\r\nHalt code = 1\r\nCarrier LOST!\r\n", true},
};

void PrintTo(const LocalEndCase& end, std::ostream* out) { *out << end.name; }

class LocalEndTest : public ::testing::TestWithParam<LocalEndCase> {};

TEST_P(LocalEndTest, AfterAGame) {
  const LocalEndCase& end = GetParam();
  TempDir dir;
  DoorNode node;
  node.Write(dir);
  LocalCall call = StartLocalCall(DoorIn(dir));
  ScriptedCaller& console = *call.console;
  console.ReadUntil("Press Any Key");
  console.Send(" ");
  testing_support::ReadMenu(console);
  const testing_support::GameResult game = testing_support::PlayHighLow(console, 150);

  switch (end.end) {
    case LocalEnd::kCtrlC:
      console.Send("\x03");
      break;
    case LocalEnd::kInputEnds:
      console.EndKeys();
      break;
    case LocalEnd::kHangupSignal:
      call.door->Signal(SIGHUP);
      break;
    case LocalEnd::kTerminateSignal:
      call.door->Signal(SIGTERM);
      break;
  }
  ASSERT_TRUE(console.ReadToEnd());
  const ExitStatus status = call.door->Finish();
  EXPECT_TRUE(status.ExitedWith(end.exit_code)) << status.Describe();
  // The report follows the key prompt the call was waiting at, and nothing else.
  EXPECT_TRUE(console.received().ends_with(std::string("Press Any Key") + end.report)) << Tail(console.received());

  std::string expected = node.UserFileBytes();
  if (end.saved) {
    casino::UserRecordImage record;
    const std::size_t at = kCallerSlot * casino::kUserRecordSize;
    std::copy_n(expected.begin() + static_cast<std::ptrdiff_t>(at), record.bytes.size(), record.bytes.begin());
    record.SetDownloadK(runtime::Real48::FromInt32(game.result));
    record.SetDownloads(static_cast<std::int16_t>(std::lround(game.result / 300.0)));
    std::copy(record.bytes.begin(), record.bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(at));
  }
  EXPECT_EQ(node.UserFileIn(dir), expected) << game.result_line;
}

INSTANTIATE_TEST_SUITE_P(Ends, LocalEndTest, ::testing::ValuesIn(kLocalEnds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// The command line before anything else: help, version, and bad usage that
// touches no file.

struct UsageCase {
  const char* name;
  std::vector<std::string> arguments;
  int exit_code;
  const char* stdout_start;
  const char* stderr_start;
};

void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }

const UsageCase kUsageCases[] = {
    {"Help", {"--help"}, 0, "Usage: caskro [OPTION]... [NODE [SOCKET]]\n", ""},
    {"Version", {"-V"}, 0, "caskro ", ""},
    {"BadOption", {"--bogus"}, 64, "", "caskro: unknown option '--bogus'; usage: caskro [OPTION]... [NODE [SOCKET]]"},
    {"BadNode", {"-N", "0"}, 64, "", "caskro: invalid node number '0'"},
    {"BadSocketOperand", {"3", "x"}, 64, "", "caskro: invalid descriptor 'x' for SOCKET"},
};

class UsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageTest, AnswersAndTouchesNoFile) {
  const UsageCase& c = GetParam();
  TempDir dir;
  DoorNode node;
  node.Write(dir);
  std::vector<std::filesystem::path> before;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) before.push_back(entry.path());
  ChildSetup setup = DoorIn(dir);
  setup.arguments = c.arguments;
  ChildProcess door(std::move(setup));
  const ExitStatus status = door.Finish();
  EXPECT_TRUE(status.ExitedWith(c.exit_code)) << status.Describe();
  EXPECT_TRUE(door.StandardOutput().starts_with(c.stdout_start)) << Printable(door.StandardOutput());
  if (c.exit_code == 0) {
    EXPECT_TRUE(door.StandardOutput().ends_with("\n"));
  }
  if (c.exit_code == 0) {
    EXPECT_EQ(door.StandardOutput().find('\r'), std::string::npos);
  }
  const std::string diagnostics = door.StandardError();
  EXPECT_TRUE(diagnostics.starts_with(c.stderr_start)) << diagnostics;
  if (c.exit_code != 0) {
    EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 1) << diagnostics;
  }
  EXPECT_EQ(node.UserFileIn(dir), node.UserFileBytes());
  std::vector<std::filesystem::path> after;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) after.push_back(entry.path());
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, UsageTest, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
