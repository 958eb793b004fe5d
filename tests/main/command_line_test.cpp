#include "command_line.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <optional>
#include <utility>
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
    // As a board appends NODE SOCKET to a command line, or a sysop writes
    // options after them.
    {"OperandsThenOptions", {"2", "9", "--log", "calls.log", "-C", "/opt/caskro"}, "/opt/caskro", "", 2, "telnet:9",
     "/bbs/start/calls.log"},
    {"OptionsAroundOperands", {"-C", "/opt/caskro", "2", "--log=/l", "9"}, "/opt/caskro", "", 2, "telnet:9", "/l"},
    {"OperandsAfterDoubleDash", {"-C", "/opt/caskro", "--", "3", "4"}, "/opt/caskro", "", 3, "telnet:4", ""},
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
    {"NodeZero", {"-N", "0"}, "invalid node number '0' for -N (1 to 999)"},
    {"NodeZeroLong", {"--node", "0"}, "invalid node number '0' for --node (1 to 999)"},
    {"NodeZeroJoined", {"-N0"}, "invalid node number '0' for -N "},
    {"NodeZeroLongJoined", {"--node=0"}, "invalid node number '0' for --node "},
    {"NodeZeroAbbreviated", {"--nod", "0"}, "invalid node number '0' for --nod "},
    {"AmbiguousAbbreviation", {"--no", "0"}, "ambiguous option '--no' (--node, --no-local-keys)"},
    {"NodeTooBig", {"--node", "1000"}, "invalid node number '1000'"},
    {"NodeNotANumber", {"-N", "two"}, "invalid node number 'two'"},
    {"NodeSigned", {"-N", "+3"}, "invalid node number '+3'"},
    {"NodeTrailing", {"-N", "3x"}, "invalid node number '3x'"},
    {"NodeTwice", {"-N", "3", "4"}, "the node is given twice"},
    {"SocketNegative", {"-H", "-1"}, "invalid descriptor '-1' for -H;"},
    {"RawSocketNotANumber", {"--raw-socket", "x"}, "invalid descriptor 'x' for --raw-socket;"},
    {"SocketLongNotANumber", {"--socket", "x"}, "invalid descriptor 'x' for --socket;"},
    {"SocketHuge", {"-H", "99999999999"}, "invalid descriptor '99999999999'"},
    {"SocketOperandNotANumber", {"1", "sock"}, "invalid descriptor 'sock' for SOCKET"},
    {"TwoLines", {"--stdio", "-H", "5"}, "the caller's line is given twice"},
    {"TooManyOperands", {"1", "5", "extra"}, "too many operands: 'extra'"},
    {"EmptyPath", {"--drop-file="}, "option '--drop-file' needs a path"},
    {"JoinWithoutComma", {"--join", "5"}, "invalid balance '5' for --join (K,MINUTES"},
    {"LogAfterAValue", {"-N", "3", "--log="}, "option '--log' needs a path"},
    {"JoinMinutesTooBig", {"--join", "100,32768"}, "invalid balance '100,32768'"},
    {"JoinKNegative", {"--join", "-1,5"}, "invalid balance '-1,5'"},
    {"JoinKTooBig", {"--join", "2147483648,5"}, "invalid balance '2147483648,5'"},
    {"NameFromUnknown", {"--name-from=handle"}, "invalid name 'handle' for --name-from (real or alias)"},
    {"TooManyOperandsAroundOptions", {"1", "--ansi", "5", "6"}, "too many operands: '6'"},
    {"DashAfterDoubleDashIsAnOperand", {"--", "-N"}, "invalid node number '-N' for NODE"},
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

// The help is read on a terminal of 80 columns.
TEST(CommandLine, HelpFitsEightyColumns) {
  const std::string usage = Usage();
  std::size_t start = 0;
  while (start < usage.size()) {
    const std::size_t end = usage.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the help ends without a line end";
    EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
    start = end + 1;
  }
}

TEST(CommandLine, JoinTakesKBytesAndMinutes) {
  const CommandLine line = Read({"--join", "2147483647,32767"});
  ASSERT_EQ(line.verdict, CommandLineVerdict::kRun) << line.error;
  ASSERT_TRUE(line.settings.join.has_value());
  EXPECT_EQ(line.settings.join->download_k, 2147483647);
  EXPECT_EQ(line.settings.join->time_bank, 32767);
}

TEST(CommandLine, CharsetIsThePcSetUnlessToldOtherwise) {
  EXPECT_EQ(Read({}).settings.door.charset, door::CharsetChoice::kCp437);
  const std::pair<const char*, door::CharsetChoice> good[] = {
      {"cp437", door::CharsetChoice::kCp437}, {"utf8", door::CharsetChoice::kUtf8}, {"auto", door::CharsetChoice::kAuto}};
  for (const auto& [word, choice] : good) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--charset", word}, std::vector<std::string>{std::string("--charset=") + word}}) {
      const CommandLine line = Read(arguments);
      ASSERT_EQ(line.verdict, CommandLineVerdict::kRun) << line.error;
      EXPECT_EQ(line.settings.door.charset, choice) << word;
    }
  }
  for (const char* word : {"UTF8", "utf-8", "latin1", ""}) {
    const CommandLine line = Read({std::string("--charset=") + word});
    ASSERT_EQ(line.verdict, CommandLineVerdict::kBadUsage) << word;
    EXPECT_NE(line.error.find(std::string("invalid character set '") + word + "' for --charset (cp437, utf8 or auto)"),
              std::string::npos)
        << line.error;
  }
}

TEST(CommandLine, JoinAfterTheOperandsAsTheReadmeWritesIt) {
  const CommandLine line = Read({"2", "9", "--join", "1000,60"});
  ASSERT_EQ(line.verdict, CommandLineVerdict::kRun) << line.error;
  EXPECT_EQ(line.settings.door.node, 2);
  EXPECT_EQ(line.settings.door.line_override, "telnet:9");
  ASSERT_TRUE(line.settings.join.has_value());
  EXPECT_EQ(line.settings.join->download_k, 1000);
  EXPECT_EQ(line.settings.join->time_bank, 60);
}

TEST(CommandLine, OptionsAfterOperandsEvenWithPosixlyCorrect) {
  // A board's environment may hold it; the door's command line reads the same.
  const char* saved = ::getenv("POSIXLY_CORRECT");
  const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("POSIXLY_CORRECT", "1", 1);
  const CommandLine line = Read({"4", "--stdio"});
  if (restore) {
    ::setenv("POSIXLY_CORRECT", restore->c_str(), 1);
  } else {
    ::unsetenv("POSIXLY_CORRECT");
  }
  ASSERT_EQ(line.verdict, CommandLineVerdict::kRun) << line.error;
  EXPECT_EQ(line.settings.door.node, 4);
  EXPECT_EQ(line.settings.door.line_override, "fd:0");
}

TEST(CommandLine, TheCallersNameColourAndKeyboardOptions) {
  const CommandLine plain = Read({});
  ASSERT_EQ(plain.verdict, CommandLineVerdict::kRun);
  EXPECT_FALSE(plain.settings.door.force_ansi);
  EXPECT_EQ(plain.settings.door.name_from, door::CallerNameLine::kRealName);
  EXPECT_FALSE(plain.settings.exact_names);
  EXPECT_TRUE(plain.settings.local_keys);

  const CommandLine line = Read({"--ansi", "--name-from=alias", "--exact-names", "--no-local-keys"});
  ASSERT_EQ(line.verdict, CommandLineVerdict::kRun) << line.error;
  EXPECT_TRUE(line.settings.door.force_ansi);
  EXPECT_EQ(line.settings.door.name_from, door::CallerNameLine::kAlias);
  EXPECT_TRUE(line.settings.exact_names);
  EXPECT_FALSE(line.settings.local_keys);
  EXPECT_EQ(Read({"--name-from", "real"}).settings.door.name_from, door::CallerNameLine::kRealName);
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
