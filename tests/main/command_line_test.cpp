#include "command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace caskro {
namespace {

std::optional<std::string> NoEnvironment(const char*) { return std::nullopt; }

CommandLine Read(std::vector<std::string> arguments, EnvironmentLookup environment = NoEnvironment) {
  arguments.insert(arguments.begin(), "caskro");
  return ReadCommandLine(arguments, "/bbs/start", environment);
}

struct GoodCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string door_directory;
  std::string drop_file;
  int node;
  std::string line;
  std::string log_file;
};

const GoodCase kGoodCases[] = {
    {"Nothing", {}, "", "", 0, "", ""},
    {"DoorDirShort", {"-C", "/opt/caskro"}, "/opt/caskro", "", 0, "", ""},
    {"DoorDirLongRelative", {"--door-dir=doors/casino"}, "/bbs/start/doors/casino", "", 0, "", ""},
    {"DropFileRelative", {"-D", "node3/DOOR32.SYS"}, "", "/bbs/start/node3/DOOR32.SYS", 0, "", ""},
    {"DropFileRelativeToStartNotDoorDir",
     {"-C", "/opt/caskro", "--drop-file", "temp/4"},
     "/opt/caskro",
     "/bbs/start/temp/4",
     0,
     "",
     ""},
    {"NodeShort", {"-N", "7"}, "", "", 7, "", ""},
    {"NodeLongHighest", {"--node=999"}, "", "", 999, "", ""},
    {"TelnetSocket", {"-H", "5"}, "", "", 0, "telnet:5", ""},
    {"TelnetSocketLong", {"--socket", "12"}, "", "", 0, "telnet:12", ""},
    {"RawSocket", {"--raw-socket", "4"}, "", "", 0, "fd:4", ""},
    {"Stdio", {"--stdio"}, "", "", 0, "fd:0", ""},
    {"NodeAndSocketAsOperands", {"3", "9"}, "", "", 3, "telnet:9", ""},
    {"NodeOperandOnly", {"12"}, "", "", 12, "", ""},
    {"OptionsThenOperands", {"-C", "/opt/caskro", "2", "6"}, "/opt/caskro", "", 2, "telnet:6", ""},
    {"Log", {"--log", "logs/calls.log"}, "", "", 0, "", "/bbs/start/logs/calls.log"},
    {"LongDropFileOverDosLimit",
     {"-D", "/" + std::string(120, 'd') + "/DORINFO1.DEF"},
     "",
     "/" + std::string(120, 'd') + "/DORINFO1.DEF",
     0,
     "",
     ""},
};

TEST(JournalOptionTest, TakesAPathFromTheStartDirectory) {
  EXPECT_EQ(Read({}).settings.journal_file, "");
  EXPECT_EQ(Read({"--journal", "saves/USER.LST.pending"}).settings.journal_file, "/bbs/start/saves/USER.LST.pending");
  EXPECT_EQ(Read({"--journal=/var/lib/caskro/pending"}).settings.journal_file, "/var/lib/caskro/pending");
  EXPECT_EQ(Read({"--journal"}).verdict, CommandLineVerdict::kBadUsage);
  EXPECT_NE(Usage().find("--journal FILE"), std::string::npos);
}

class GoodCommandLine : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodCommandLine, FillsTheSettings) {
  const GoodCase& c = GetParam();
  const CommandLine line = Read(c.arguments);
  ASSERT_EQ(line.verdict, CommandLineVerdict::kRun) << line.error;
  EXPECT_EQ(line.settings.door_directory, c.door_directory);
  EXPECT_EQ(line.settings.door.drop_file, c.drop_file);
  EXPECT_EQ(line.settings.door.node, c.node);
  EXPECT_EQ(line.settings.door.line_override, c.line);
  EXPECT_EQ(line.settings.log_file, c.log_file);
  EXPECT_FALSE(line.settings.join.has_value());
}

INSTANTIATE_TEST_SUITE_P(CommandLine, GoodCommandLine, ::testing::ValuesIn(kGoodCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* says;  // part of the one line on standard error
};

const BadCase kBadCases[] = {
    {"UnknownShort", {"-x"}, "unknown option '-x'"},
    {"UnknownLong", {"--colour"}, "unknown option '--colour'"},
    {"MissingValueShort", {"-N"}, "option '-N' needs a value"},
    {"MissingValueLong", {"--door-dir"}, "option '--door-dir' needs a value"},
    {"NodeZero", {"-N", "0"}, "invalid node number '0'"},
    {"NodeTooBig", {"--node", "1000"}, "invalid node number '1000'"},
    {"NodeNotANumber", {"-N", "two"}, "invalid node number 'two'"},
    {"NodeSigned", {"-N", "+3"}, "invalid node number '+3'"},
    {"NodeTrailing", {"-N", "3x"}, "invalid node number '3x'"},
    {"NodeTwice", {"-N", "3", "4"}, "the node is given twice"},
    {"SocketNegative", {"-H", "-1"}, "invalid descriptor '-1'"},
    {"SocketHuge", {"-H", "99999999999"}, "invalid descriptor '99999999999'"},
    {"SocketOperandNotANumber", {"1", "sock"}, "invalid descriptor 'sock' for SOCKET"},
    {"TwoLines", {"--stdio", "-H", "5"}, "the caller's line is given twice"},
    {"TooManyOperands", {"1", "5", "extra"}, "too many operands: 'extra'"},
    {"EmptyPath", {"--drop-file="}, "option '--drop-file' needs a path"},
    {"JoinWithoutComma", {"--join", "100"}, "invalid balance '100'"},
    {"JoinMinutesTooBig", {"--join", "100,32768"}, "invalid balance '100,32768'"},
    {"JoinKNegative", {"--join", "-1,5"}, "invalid balance '-1,5'"},
    {"JoinKTooBig", {"--join", "2147483648,5"}, "invalid balance '2147483648,5'"},
};

class BadCommandLine : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadCommandLine, GivesOneUsageLine) {
  const BadCase& c = GetParam();
  const CommandLine line = Read(c.arguments);
  ASSERT_EQ(line.verdict, CommandLineVerdict::kBadUsage);
  EXPECT_NE(line.error.find(c.says), std::string::npos) << line.error;
  EXPECT_TRUE(line.error.starts_with("caskro: ")) << line.error;
  EXPECT_NE(line.error.find("usage: caskro [OPTION]... [NODE [SOCKET]]"), std::string::npos) << line.error;
  EXPECT_EQ(line.error.find('\n'), std::string::npos) << line.error;
}

INSTANTIATE_TEST_SUITE_P(CommandLine, BadCommandLine, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, HelpAndVersionWinOverEverythingAfterThem) {
  EXPECT_EQ(Read({"-h", "--bogus"}).verdict, CommandLineVerdict::kHelp);
  EXPECT_EQ(Read({"--help"}).verdict, CommandLineVerdict::kHelp);
  EXPECT_EQ(Read({"-V"}).verdict, CommandLineVerdict::kVersion);
  EXPECT_EQ(Read({"--version"}).verdict, CommandLineVerdict::kVersion);
  EXPECT_TRUE(Version().starts_with("caskro "));
  EXPECT_TRUE(Usage().starts_with("Usage: caskro [OPTION]... [NODE [SOCKET]]\n"));
}

TEST(CommandLine, JoinTakesKBytesAndMinutes) {
  const CommandLine line = Read({"--join", "2147483647,32767"});
  ASSERT_EQ(line.verdict, CommandLineVerdict::kRun) << line.error;
  ASSERT_TRUE(line.settings.join.has_value());
  EXPECT_EQ(line.settings.join->download_k, 2147483647);
  EXPECT_EQ(line.settings.join->time_bank, 32767);
}

TEST(CommandLine, ReadsThePortsFromTheEnvironmentOnce) {
  const CommandLine line = Read({}, [](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "DOOR_COM1") return std::string("telnet:3");
    if (std::string(name) == "DOOR_COM2") return std::string("");  // set to nothing: the default
    return std::nullopt;
  });
  ASSERT_EQ(line.verdict, CommandLineVerdict::kRun);
  EXPECT_EQ(line.settings.door.com_lines[0], std::optional<std::string>("telnet:3"));
  EXPECT_FALSE(line.settings.door.com_lines[1].has_value());
  EXPECT_EQ(line.settings.door.default_lines[0], "/dev/ttyS0");
  EXPECT_EQ(line.settings.door.default_lines[1], "/dev/ttyS1");
}

TEST(CommandLine, ReadsAgainFromTheStart) {
  // getopt keeps state between calls; a second read must not start where
  // the first stopped.
  ASSERT_EQ(Read({"-N", "4", "-x"}).verdict, CommandLineVerdict::kBadUsage);
  const CommandLine line = Read({"-N", "5"});
  ASSERT_EQ(line.verdict, CommandLineVerdict::kRun) << line.error;
  EXPECT_EQ(line.settings.door.node, 5);
}

}  // namespace
}  // namespace caskro
