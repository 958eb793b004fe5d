#include "door/door_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/door_fixture.h"

namespace door {
namespace {

using testing_support::DoorFixture;

std::string DropFile(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

std::vector<std::string> StandardLines() {
  return {"Kro BBS", "Sam", "Sysop", "COM0", "38400", "x", "ANN", "SMITH", "Springfield", "1", "50", "45"};
}

class DropFileTest : public DoorFixture {
 protected:
  int Read(const std::string& bytes, const std::string& directory = "") {
    fakes.files.AddFile(directory.empty() ? kDropFileName : directory + "\\" + kDropFileName, bytes);
    return Run([&] { ReadDropFile(String255(directory)); });
  }
  int ReadLines(std::vector<std::string> lines) { return Read(DropFile(lines)); }
};

TEST_F(DropFileTest, StoresEveryLine) {
  ASSERT_EQ(ReadLines(StandardLines()), 0);
  EXPECT_EQ(DoorState.BbsName, "Kro BBS");
  EXPECT_EQ(DoorState.SysopFirstName, "Sam");
  EXPECT_EQ(DoorState.SysopLastName, "Sysop");
  EXPECT_EQ(DoorState.SysopName, "Sam Sysop");
  EXPECT_TRUE(DoorState.LocalMode);
  EXPECT_EQ(DoorState.BaudRate, "38400");
  EXPECT_EQ(DoorState.UserFirstName, "ANN");
  EXPECT_EQ(DoorState.UserLastName, "SMITH");
  EXPECT_EQ(DoorState.UserName, "ANN SMITH");
  EXPECT_EQ(DoorState.City, "Springfield");
  EXPECT_TRUE(DoorState.AnsiGraphics);
  EXPECT_EQ(DoorState.SecurityLevel, 50);
  EXPECT_EQ(DoorState.TimeLeft, 45);
  EXPECT_EQ(screen(), "");
}

TEST_F(DropFileTest, PortLine) {
  struct Case {
    const char* line;
    bool local;
    int port;
  };
  for (const Case c : {Case{"COM0", true, 0}, Case{"COM1", false, 0}, Case{"COM2", false, 1},
                       Case{"com1", true, 0}, Case{"COM1 ", true, 0}, Case{" COM2", true, 0},
                       Case{"COM3", true, 0}, Case{"", true, 0}}) {
    DoorInit();
    std::vector<std::string> lines = StandardLines();
    lines[3] = c.line;
    ASSERT_EQ(ReadLines(lines), 0) << c.line;
    EXPECT_EQ(DoorState.LocalMode, c.local) << "'" << c.line << "'";
    if (!c.local) {
      EXPECT_EQ(DoorState.ComPort, c.port) << c.line;
      EXPECT_EQ(fakes.ports.opened_port(), c.port) << c.line;
    }
    CloseLink();
  }
}

TEST_F(DropFileTest, GraphicsLineMustBeExactlyOne) {
  for (const auto& [line, ansi] : std::vector<std::pair<std::string, bool>>{
           {"1", true}, {"2", false}, {"0", false}, {"1 ", false}, {" 1", false}, {"", false}}) {
    DoorInit();
    std::vector<std::string> lines = StandardLines();
    lines[9] = line;
    ASSERT_EQ(ReadLines(lines), 0);
    EXPECT_EQ(DoorState.AnsiGraphics, ansi) << "'" << line << "'";
  }
}

TEST_F(DropFileTest, NumberLines) {
  for (const auto& [line, value] : std::vector<std::pair<std::string, int>>{
           {"45", 45}, {" 45", 45}, {"45 ", 0}, {"$2D", 45}, {"65581", 45}, {"", 0}, {"abc", 0},
           {"-1", -1}, {"99999999999", 0}}) {
    DoorInit();
    std::vector<std::string> lines = StandardLines();
    lines[10] = line;
    lines[11] = line;
    ASSERT_EQ(ReadLines(lines), 0);
    EXPECT_EQ(DoorState.TimeLeft, value) << "'" << line << "'";
    EXPECT_EQ(DoorState.SecurityLevel, value) << "'" << line << "'";
  }
}

TEST_F(DropFileTest, NamesAreJoinedAndCutTo35) {
  struct Case {
    const char* first;
    const char* last;
    const char* joined;
  };
  const std::string twenty_a(20, 'A'), twenty_b(20, 'B');
  const std::string cut = twenty_a + " " + std::string(14, 'B');
  for (const Case c : {Case{"ANN", "", "ANN"}, Case{"", "SMITH", " SMITH"}, Case{"ANN", ".", "ANN ."},
                       Case{twenty_a.c_str(), twenty_b.c_str(), cut.c_str()}}) {
    DoorInit();
    std::vector<std::string> lines = StandardLines();
    lines[1] = lines[6] = c.first;
    lines[2] = lines[7] = c.last;
    ASSERT_EQ(ReadLines(lines), 0);
    EXPECT_EQ(DoorState.UserName, c.joined);
    EXPECT_EQ(DoorState.SysopName, c.joined);
  }
}

TEST_F(DropFileTest, ShortFileLeavesTheRestEmpty) {
  std::vector<std::string> lines = StandardLines();
  lines[3] = "COM1";
  lines.resize(8);
  ASSERT_EQ(ReadLines(lines), 0);
  EXPECT_EQ(DoorState.City, "");
  EXPECT_FALSE(DoorState.AnsiGraphics);
  EXPECT_EQ(DoorState.SecurityLevel, 0);
  EXPECT_EQ(DoorState.TimeLeft, 0);
  // With a remote port the first minute counted then ends the call.
  EXPECT_EQ(Run([] { CheckCall(); }), 2);
}

TEST_F(DropFileTest, CtrlZEndsTheFile) {
  std::string bytes = DropFile({"Kro BBS", "Sam", "Sysop", "COM0", "38400", "x", "ANN"});
  bytes += "\x1a" + DropFile({"SMITH", "Springfield", "1", "50", "45"});
  ASSERT_EQ(Read(bytes), 0);
  EXPECT_EQ(DoorState.UserName, "ANN");
  EXPECT_EQ(DoorState.TimeLeft, 0);
}

TEST_F(DropFileTest, LongFirstLineIsCutAndTheNextLineFollows) {
  std::vector<std::string> lines = StandardLines();
  lines[0] = std::string(300, 'K');
  ASSERT_EQ(ReadLines(lines), 0);
  EXPECT_EQ(DoorState.BbsName.size(), 255u);
  EXPECT_EQ(DoorState.SysopFirstName, "Sam");
}

TEST_F(DropFileTest, LinuxLineEndsWork) {
  std::string bytes;
  for (const std::string& line : StandardLines()) bytes += line + "\n";
  ASSERT_EQ(Read(bytes), 0);
  EXPECT_EQ(DoorState.BbsName, "Kro BBS");
  EXPECT_EQ(DoorState.UserName, "ANN SMITH");
  EXPECT_EQ(DoorState.TimeLeft, 45);
}

TEST_F(DropFileTest, MissingDropFileIsHaltFive) {
  EXPECT_EQ(Run([] { ReadDropFile(""); }), 5);
  EXPECT_EQ(screen(), "");
}

TEST_F(DropFileTest, DirectoryWithAndWithoutTrailingBackslash) {
  fakes.files.AddFile("C:\\DOORS\\dorinfo1.def", DropFile(StandardLines()));
  for (const char* directory : {"C:\\DOORS\\", "C:\\DOORS", "c:\\doors", "/DOORS/"}) {
    DoorInit();
    EXPECT_EQ(Run([&] { ReadDropFile(directory); }), 0) << directory;
    EXPECT_EQ(DoorState.UserName, "ANN SMITH") << directory;
  }
}

TEST_F(DropFileTest, MissingDirectoryIsHaltSixWithItsName) {
  EXPECT_EQ(Run([] { ReadDropFile("c:\\nodir\\"); }), 6);
  EXPECT_EQ(fakes.console.stdout_only(), "Cannot change to directory C:\\NODIR! Aborting...\r\n");
}

TEST_F(DropFileTest, LoneBackslashIsTheRootDirectory) {
  fakes.files.AddFile("\\dorinfo1.def", DropFile(StandardLines()));
  fakes.files.SetCurrentDirectory("\\WORK");
  EXPECT_EQ(Run([] { ReadDropFile("\\"); }), 0);
  EXPECT_EQ(DoorState.UserName, "ANN SMITH");
}

TEST_F(DropFileTest, CheckDirectoryReturnsOneBackslashAndComesBack) {
  fakes.files.AddDirectory("\\BBS\\NODE1");
  fakes.files.SetCurrentDirectory("\\WORK");
  String255 checked;
  ASSERT_EQ(Run([&] { checked = CheckDirectory("\\BBS\\NODE1\\"); }), 0);
  EXPECT_EQ(checked, "\\BBS\\NODE1\\");
  std::string current;
  fakes.files.GetCurrentDirectory(current);
  EXPECT_EQ(current, "C:\\WORK");
}

TEST_F(DropFileTest, DirectoryTooLongForTheNameLimitIsHaltFive) {
  const std::string directory = "\\" + std::string(67, 'D');
  fakes.files.AddFile(directory + "\\dorinfo1.def", DropFile(StandardLines()));
  EXPECT_EQ(Run([&] { ReadDropFile(String255(directory)); }), 5);
}

class UnreadableDirectoryFiles : public testing_support::FakeFileSystem {
 public:
  platform::DosError GetCurrentDirectory(std::string&) override { return platform::kPathNotFound; }
};

TEST_F(DropFileTest, UnreadableCurrentDirectoryIsHaltSix) {
  UnreadableDirectoryFiles files;
  platform::Platform().files = &files;
  EXPECT_EQ(Run([] { ReadDropFile("\\DOORS"); }), 6);
  EXPECT_EQ(fakes.console.stdout_only(), "Error reading current directory!  Aborting...\r\n");
}

TEST(UpperStringTest, ChangesOnlyAToZ) {
  EXPECT_EQ(UpperString("c:\\nodir\\ab\xe4z{}"), "C:\\NODIR\\AB\xe4Z{}");
}

TEST_F(DropFileTest, DefaultsAfterInit) {
  DoorState.AnsiGraphics = true;
  DoorState.LocalMode = false;
  DoorInit();
  EXPECT_TRUE(DoorState.LocalMode);
  EXPECT_FALSE(DoorState.AnsiGraphics);
  EXPECT_EQ(DoorState.ComPort, 0);
  EXPECT_EQ(DoorState.LastForeground, 15);
  EXPECT_EQ(DoorState.LastBackground, 0);
  EXPECT_EQ(DoorState.LastBlink, 0);
  EXPECT_EQ(DoorState.InactivityLimit, 6);
  EXPECT_TRUE(DoorState.LocalEcho);
  EXPECT_EQ(DoorState.LastMinuteStamp, 0);
}

}  // namespace
}  // namespace door
