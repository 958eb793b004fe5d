#include "runtime/halt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/std_output.h"
#include "support/fake_platform.h"

namespace runtime {
namespace {

std::vector<std::string> calls;
ExitProcedure saved_first = nullptr;
ExitProcedure saved_second = nullptr;

void FirstProcedure() {
  calls.push_back("first");
  ExitProc = saved_first;
}

void SecondProcedure() {
  calls.push_back("second code " + std::to_string(ExitCode));
  ExitProc = saved_second;
  HaltProgram(42);  // the rest of the chain still runs, with the new code
}

void InstallBoth() {
  saved_first = ExitProc;
  ExitProc = FirstProcedure;
  saved_second = ExitProc;
  ExitProc = SecondProcedure;
}

class HaltTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakes.Install();
    calls.clear();
  }
  testing_support::FakePlatform fakes;
};

TEST_F(HaltTest, ExitProceduresRunLastInstalledFirstAndSeeTheCode) {
  const int status = RunProgram([] {
    InstallBoth();
    HaltProgram(7);
  });
  EXPECT_EQ(calls, (std::vector<std::string>{"second code 7", "first"}));
  EXPECT_EQ(status, 42);
  EXPECT_EQ(ExitProc, nullptr);
  EXPECT_EQ(fakes.console.screen(), "");  // a halt prints nothing of its own
}

TEST_F(HaltTest, FallingOffTheEndIsHaltZero) {
  const int status = RunProgram([] { ExitCode = 9; });
  EXPECT_EQ(status, 0);
}

TEST_F(HaltTest, RunErrorRecordsModuleAndLineAndPrintsItsMessage) {
  static int line = 0;
  const int status = RunProgram([] {
    line = __LINE__ + 1;
    RunError(205);
  });
  EXPECT_EQ(status, 205);
  ASSERT_TRUE(ErrorAddr.has_value());
  EXPECT_EQ(ErrorAddr->segment, 0);  // a test file is no listed module
  EXPECT_EQ(ErrorAddr->offset, line);
  char expected[64];
  std::snprintf(expected, sizeof expected, "Runtime error 205 at 0000:%04X.\r\n", line);
  EXPECT_EQ(fakes.console.stdout_only(), expected);
}

void ClearingProcedure() { ErrorAddr.reset(); }

TEST_F(HaltTest, AnExitProcedureThatClearsTheLocationSilencesTheMessage) {
  const int status = RunProgram([] {
    ExitProc = ClearingProcedure;
    RunError(100);
  });
  EXPECT_EQ(status, 100);
  EXPECT_EQ(fakes.console.screen(), "");
}

TEST_F(HaltTest, ExitStatusIsTheLowEightBits) {
  EXPECT_EQ(RunProgram([] { HaltProgram(0x1FF); }), 0xFF);
  EXPECT_EQ(ExitCode, 0x1FF);
}

TEST_F(HaltTest, HeapExhaustionIsARunTimeError) {
  const int status = RunProgram([] { throw std::bad_alloc(); });
  EXPECT_EQ(status, 203);
  EXPECT_TRUE(ErrorAddr.has_value());
}

TEST_F(HaltTest, OutputIsFlushedAtTheEnd) {
  RunProgram([] { WriteStdOut("bye"); });
  EXPECT_FALSE(fakes.console.has_unflushed());
  EXPECT_EQ(fakes.console.stdout_only(), "bye");
}

TEST(ModuleNumberTest, ListedModulesHaveStableNumbers) {
  EXPECT_EQ(ModuleNumber("/src/casino/driver.cpp"), 1);
  EXPECT_EQ(ModuleNumber("/x/src/casino/config.cpp"), 2);
  EXPECT_EQ(ModuleNumber("/x/src/runtime/real48.cpp"), 14);
  EXPECT_EQ(ModuleNumber("/x/src/runtime/text_file.cpp"), 16);
  EXPECT_EQ(ModuleNumber("/x/elsewhere.cpp"), 0);
}

// The module numbers as the sysop reads them: in caskro(1), one ".It N Ta Pa
// module" line each, and in the README's table, "| N | module |".
std::map<int, std::string> DocumentedModules(const std::string& relative, const std::regex& entry) {
  std::ifstream in(std::filesystem::path(CASKRO_SOURCE_DIR) / relative);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  std::map<int, std::string> modules;
  for (auto it = std::sregex_iterator(all.begin(), all.end(), entry); it != std::sregex_iterator(); ++it) {
    modules[std::stoi((*it)[1].str())] = (*it)[2].str();
  }
  return modules;
}

std::filesystem::path SourceOf(const std::string& module) {
  const std::filesystem::path root(CASKRO_SOURCE_DIR);
  return module.starts_with("src/") ? root / module : root / "src" / module;
}

// Every module a run-time error's segment can name is documented, with its
// number, and nothing else is.
TEST(ModuleNumberTest, ManualAndReadmeListEveryModule) {
  const std::map<int, std::string> manual =
      DocumentedModules("man/caskro.1", std::regex(R"(\n\.It ([0-9]+) Ta Pa ([a-z0-9_/]+\.cpp)(?=\n))"));
  const std::map<int, std::string> readme =
      DocumentedModules("README.md", std::regex(R"(\| ([0-9]+) \| ([a-z0-9_/]+\.cpp) )"));
  ASSERT_FALSE(manual.empty());
  EXPECT_EQ(readme, manual);
  int expected_number = 1;
  for (const auto& [number, module] : manual) {
    EXPECT_EQ(number, expected_number++) << "numbers run from 1 without a gap";
    EXPECT_TRUE(std::filesystem::exists(SourceOf(module))) << module;
    EXPECT_EQ(ModuleNumber(SourceOf(module).c_str()), number) << module;
  }
  const std::filesystem::path sources = std::filesystem::path(CASKRO_SOURCE_DIR) / "src";
  for (const auto& file : std::filesystem::recursive_directory_iterator(sources)) {
    const std::uint16_t number = ModuleNumber(file.path().c_str());
    if (number == 0) continue;
    ASSERT_TRUE(manual.contains(number))
        << file.path() << " reports segment " << number << ", which caskro(1) leaves out";
    EXPECT_EQ(SourceOf(manual.at(number)), file.path());
  }
}

// The exit codes as the sysop reads them, in caskro(1)'s EXIT STATUS and the
// README's table: the same codes, and the same run-time error numbers.
std::set<std::string> DocumentedExits(const std::string& relative, const std::regex& code,
                                      const std::regex& errors) {
  std::ifstream in(std::filesystem::path(CASKRO_SOURCE_DIR) / relative);
  std::stringstream text;
  text << in.rdbuf();
  std::string all = text.str();
  if (const std::size_t start = all.find(relative == "README.md" ? "## Exit codes" : ".Sh EXIT STATUS");
      start != std::string::npos) {
    // Up to the next section, or to the README's table of modules.
    all = all.substr(start, all.find(relative == "README.md" ? "\nEvery end prints" : "\n.Sh ", start + 1) - start);
  }
  std::set<std::string> exits;
  for (auto it = std::sregex_iterator(all.begin(), all.end(), code); it != std::sregex_iterator(); ++it) {
    exits.insert((*it)[1].str());
  }
  std::smatch listed;
  if (std::regex_search(all, listed, errors)) {
    const std::string numbers = listed[1].str();
    const std::regex number(R"((?:^|[ ,(\n])([0-9]{1,3})[ \n][a-z])");
    for (auto it = std::sregex_iterator(numbers.begin(), numbers.end(), number); it != std::sregex_iterator(); ++it) {
      exits.insert("error " + (*it)[1].str());
    }
  }
  return exits;
}

TEST(ExitCodeTest, ManualAndReadmeListTheSameExits) {
  const std::set<std::string> manual = DocumentedExits("man/caskro.1", std::regex(R"(\n\.It ([0-9]+|other)\n)"),
                                                       std::regex(R"(numbered for what failed: ([\s\S]*?)\.\nThe record)"));
  const std::set<std::string> readme =
      DocumentedExits("README.md", std::regex(R"(\n\| ([0-9]+|other) \|)"), std::regex(R"(what failed \(([^)]*)\))"));
  EXPECT_TRUE(manual.contains("64") && manual.contains("error 217")) << manual.size();
  EXPECT_EQ(readme, manual);
}

}  // namespace
}  // namespace runtime
