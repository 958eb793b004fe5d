// Every program's exits and messages when it cannot read its input or write
// its output, and how a bad option is named: one table for caskro, userlst
// and caskro-odds. A failure is never an exit 0, and says
// "PROGRAM: FILE: reason" in one line.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/user_records.h"

namespace {

using testing_support::ChildProcess;
using testing_support::ChildSetup;
using testing_support::TempDir;

enum class Output { kCollected, kFull };

struct ExitCase {
  const char* name;
  std::filesystem::path program;
  // "{D}" stands for the test's directory, which holds USER.LST (two
  // records), NOT.LST (100 bytes) and DIR (a directory).
  std::vector<std::string> arguments;
  Output output;
  int status;
  std::string error;  // all of standard error, "{D}" as above
};

std::string Fixture() { return std::string(CASKRO_SOURCE_DIR) + "/tests/data/call_log.txt"; }

const std::string kFull = ": standard output: No space left on device\n";
const std::string kCaskroUsage = "; usage: caskro [OPTION]... [NODE [SOCKET]] (see caskro --help)\n";
const std::string kOddsUsage =
    "; usage: caskro-odds [-r N] [-s N] [--svg FILE] [--html FILE] [-l LOG...] (see caskro-odds --help)\n";

std::vector<ExitCase> Cases() {
  const std::filesystem::path caskro = testing_support::CaskroBinary();
  const std::filesystem::path userlst = testing_support::ToolPath("userlst");
  const std::filesystem::path odds = testing_support::ToolPath("caskro-odds");
  return {
      // Output that could not be written.
      {"CaskroVersionToAFullDisk", caskro, {"--version"}, Output::kFull, 1, "caskro" + kFull},
      {"CaskroHelpToAFullDisk", caskro, {"--help"}, Output::kFull, 1, "caskro" + kFull},
      {"UserlstVersionToAFullDisk", userlst, {"--version"}, Output::kFull, 1, "userlst" + kFull},
      {"UserlstHelpToAFullDisk", userlst, {"--help"}, Output::kFull, 1, "userlst" + kFull},
      {"UserlstShowToAFullDisk", userlst, {"show", "{D}/USER.LST"}, Output::kFull, 1, "userlst" + kFull},
      {"OddsVersionToAFullDisk", odds, {"--version"}, Output::kFull, 1, "caskro-odds" + kFull},
      {"OddsHelpToAFullDisk", odds, {"--help"}, Output::kFull, 1, "caskro-odds" + kFull},
      // Stopped at the heading, not after a whole run.
      {"OddsTableToAFullDisk", odds, {}, Output::kFull, 1, "caskro-odds" + kFull},
      {"OddsLogSumsToAFullDisk", odds, {"--log", Fixture()}, Output::kFull, 1, "caskro-odds" + kFull},
      // Input that could not be read.
      {"UserlstShowNoUserFile", userlst, {"show", "{D}/NOT.LST"}, Output::kCollected, 1,
       "userlst: {D}/NOT.LST: size 100 is not a whole number of 585-byte records (0 records and 100 bytes); "
       "not a user file\n"},
      {"UserlstShowDirectory", userlst, {"show", "{D}/DIR"}, Output::kCollected, 1,
       "userlst: {D}/DIR: Is a directory\n"},
      {"UserlstShowMissing", userlst, {"show", "{D}/NONE"}, Output::kCollected, 1,
       "userlst: {D}/NONE: No such file or directory\n"},
      {"OddsLogDirectory", odds, {"--log", "{D}/DIR"}, Output::kCollected, 1, "caskro-odds: {D}/DIR: Is a directory\n"},
      {"OddsLogMissing", odds, {"--log", "{D}/NONE"}, Output::kCollected, 1,
       "caskro-odds: {D}/NONE: No such file or directory\n"},
      // No sums of part of the logs.
      {"OddsOneLogOfTwoMissing", odds, {"--log", Fixture(), "{D}/NONE"}, Output::kCollected, 1,
       "caskro-odds: {D}/NONE: No such file or directory\n"},
      // Checked before a run that would take a minute.
      {"OddsPictureNowhere", odds, {"--svg", "/nonexistent/odds.svg"}, Output::kCollected, 1,
       "caskro-odds: /nonexistent/odds.svg: No such file or directory\n"},
      {"OddsPageOnADirectory", odds, {"--html", "{D}/DIR"}, Output::kCollected, 1,
       "caskro-odds: {D}/DIR: Is a directory\n"},
      {"OddsOneOutputOfTwoFails", odds, {"--svg", "{D}/odds.svg", "--html", "{D}/DIR"}, Output::kCollected, 1,
       "caskro-odds: {D}/DIR: Is a directory\n"},
      // Options named as written, whether the value is joined or apart.
      {"CaskroRawSocket", caskro, {"--raw-socket", "x"}, Output::kCollected, 64,
       "caskro: invalid descriptor 'x' for --raw-socket" + kCaskroUsage},
      {"CaskroNode", caskro, {"--node", "0"}, Output::kCollected, 64,
       "caskro: invalid node number '0' for --node (1 to 999)" + kCaskroUsage},
      {"CaskroJoin", caskro, {"--join=5"}, Output::kCollected, 64,
       "caskro: invalid balance '5' for --join (K,MINUTES: K 0 to 2147483647, MINUTES 0 to 32767)" + kCaskroUsage},
      {"OddsRoundsShort", odds, {"-r", "x"}, Output::kCollected, 64,
       "caskro-odds: invalid round count 'x' for -r (1 to 10000000000)" + kOddsUsage},
      {"OddsSeedAbbreviated", odds, {"--se", "x"}, Output::kCollected, 64,
       "caskro-odds: invalid seed 'x' for --se (0 to 9223372036854775807)" + kOddsUsage},
      {"OddsRoundsWithLogs", odds, {"--log", "--rounds=5", Fixture()}, Output::kCollected, 64,
       "caskro-odds: --log takes --rounds only with --html" + kOddsUsage},
  };
}

std::string WithDirectory(std::string text, const std::string& directory) {
  for (std::size_t at; (at = text.find("{D}")) != std::string::npos;) text.replace(at, 3, directory);
  return text;
}

TEST(ExitsTest, EveryFailureExitsNonZeroAndSaysWhatFailed) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  dir.Write("USER.LST", testing_support::UserFileBytes({{"BOB JONES", 10, 20, 1, 2, 3}, {"ANN SMITH", 1, 2, 3, 4, 5}}));
  dir.Write("NOT.LST", std::string(100, 'x'));
  std::filesystem::create_directory(dir.path() / "DIR");
  const std::string directory = dir.path().string();
  for (const ExitCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    ChildSetup setup;
    setup.program = c.program;
    for (const std::string& argument : c.arguments) setup.arguments.push_back(WithDirectory(argument, directory));
    if (c.output == Output::kFull) setup.standard_output = platform::UniqueFd(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ChildProcess run(std::move(setup));
    // The odds at their default take a minute: a run that gets that far
    // has missed its failure.
    const testing_support::ExitStatus status = run.Finish(std::chrono::seconds(20));
    EXPECT_TRUE(status.ExitedWith(c.status)) << status.Describe();
    EXPECT_EQ(run.StandardError(), WithDirectory(c.error, directory));
    if (c.output == Output::kCollected) {
      EXPECT_EQ(run.StandardOutput(), "");
    }
  }
  // The picture made for a run that never came is not left behind, empty.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "odds.svg"));
}

TEST(ExitsTest, VersionsAreTheSame) {
  std::vector<std::string> versions;
  for (const std::filesystem::path& program : {testing_support::CaskroBinary(), testing_support::ToolPath("userlst"),
                                               testing_support::ToolPath("caskro-odds")}) {
    ChildSetup setup;
    setup.program = program;
    setup.arguments = {"--version"};
    ChildProcess run(std::move(setup));
    EXPECT_TRUE(run.Finish().ExitedWith(0)) << program;
    const std::string out = run.StandardOutput();
    const std::string name = program.filename().string() + " ";
    ASSERT_TRUE(out.starts_with(name) && out.ends_with("\n")) << out;
    versions.push_back(out.substr(name.size()));
  }
  EXPECT_EQ(versions[0], versions[1]);
  EXPECT_EQ(versions[0], versions[2]);
}

}  // namespace
