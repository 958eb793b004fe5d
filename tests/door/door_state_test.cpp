#include "door/door_state.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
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
  struct Case {
    const char* line;
    int security;  // the low 16 bits
    int minutes;   // held within 0..32767
  };
  for (const Case c : {Case{"45", 45, 45}, Case{" 45", 45, 45}, Case{"45 ", 0, 0}, Case{"$2D", 45, 45},
                       Case{"65581", 45, 32767}, Case{"", 0, 0}, Case{"abc", 0, 0}, Case{"-1", -1, 0},
                       Case{"99999999999", 0, 0}, Case{"32767", 32767, 32767}, Case{"32768", -32768, 32767}}) {
    DoorInit();
    std::vector<std::string> lines = StandardLines();
    lines[10] = c.line;
    lines[11] = c.line;
    ASSERT_EQ(ReadLines(lines), 0);
    EXPECT_EQ(DoorState.TimeLeft, c.minutes) << "'" << c.line << "'";
    EXPECT_EQ(DoorState.SecurityLevel, c.security) << "'" << c.line << "'";
  }
}

TEST_F(DropFileTest, ThirtyTwoThousandMinutesAreNoCallOfTwentyTwoDays) {
  // The low 16 bits of 32768 were -32768, which the first minute wrapped to
  // 32767; held at 32767, the call counts down from there.
  std::vector<std::string> lines = StandardLines();
  lines[3] = "COM1";
  lines[11] = "32768";
  ASSERT_EQ(ReadLines(lines), 0);
  ASSERT_EQ(Run([] { CheckCall(); }), 0);
  EXPECT_EQ(DoorState.TimeLeft, 32766);
  CloseLink();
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

// The board's own drop files: one per node, DOOR32.SYS, and a path given on
// the command line.
class DropFileSearchTest : public DropFileTest {
 protected:
  void TearDown() override {
    SetDoorSettings(DoorSettings{});
    DropFileTest::TearDown();
  }
  void Settings(int node, std::string drop_file = "", std::string line = "") {
    DoorSettings door_settings;
    door_settings.node = node;
    door_settings.drop_file = std::move(drop_file);
    door_settings.line_override = std::move(line);
    SetDoorSettings(door_settings);
  }
  std::string Door32(const std::vector<std::string>& lines) { return DropFile(lines); }
};

std::vector<std::string> Door32Lines() {
  return {"2", "7", "38400", "Kro BBS 2.1", "17", "ANN SMITH", "annie", "50", "45", "1", "3"};
}

std::vector<std::string> Door32With(std::size_t index, std::string value) {
  std::vector<std::string> lines = Door32Lines();
  lines[index] = std::move(value);
  return lines;
}

TEST_F(DropFileSearchTest, NodeFileFirstThenDorinfoOneThenDoor32) {
  struct Case {
    const char* name;
    std::vector<const char*> present;
    int node;
    const char* chosen_bbs;
  };
  const Case cases[] = {
      {"NodeFileWins", {"DORINFO3.DEF", "dorinfo1.def", "DOOR32.SYS"}, 3, "DORINFO3.DEF"},
      {"NodeFileAnyCase", {"dorinfo3.def", "dorinfo1.def"}, 3, "dorinfo3.def"},
      {"NoNodeFileFallsBack", {"DORINFO4.DEF", "DORINFO1.DEF", "door32.sys"}, 3, "DORINFO1.DEF"},
      {"WithoutNodeDorinfoOne", {"DORINFO3.DEF", "dorinfo1.def", "DOOR32.SYS"}, 0, "dorinfo1.def"},
      {"Door32Last", {"DORINFO3.DEF", "door32.sys"}, 0, "door32.sys"},
      {"MultiDigitNode", {"DORINFO12.DEF", "DORINFO1.DEF"}, 12, "DORINFO12.DEF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes.files = testing_support::FakeFileSystem(&fakes.clock);
    fakes.files.AddDirectory("\\NODE");
    for (const char* present : c.present) {
      // Each file names itself where the BBS name goes; DOOR32.SYS ones are local.
      const bool door32 = runtime::EqualsIgnoringCase(present, kDoor32FileName);
      std::vector<std::string> lines = door32 ? Door32With(0, "0") : StandardLines();
      lines[door32 ? 3 : 0] = present;
      fakes.files.AddFile(std::string("\\NODE\\") + present, DropFile(lines));
    }
    Settings(c.node);
    DoorInit();
    ASSERT_EQ(Run([] { ReadDropFile("\\NODE"); }), 0);
    EXPECT_EQ(DoorState.BbsName, c.chosen_bbs);
  }
}

// The node's own file as each board names it. Node 9 and below are the
// same in every naming.
std::string DecimalNaming(int node) { return "DORINFO" + std::to_string(node) + ".DEF"; }
std::string HexadecimalNaming(int node) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(node));
  return std::string("DORINFO") + hex + ".DEF";
}
std::string DoorKitNaming(int node) {
  if (node < 10) return DecimalNaming(node);
  return std::string("DORINFO") + static_cast<char>('A' + node - 10) + ".DEF";
}
std::string ZeroThenLetterNaming(int node) {
  if (node < 10) return DecimalNaming(node);
  if (node == 10) return "DORINFO0.DEF";
  return std::string("DORINFO") + static_cast<char>('A' + node - 11) + ".DEF";
}

std::string Lowered(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

TEST_F(DropFileSearchTest, EveryBoardsNameForTheNodesDorinfoFile) {
  struct Naming {
    const char* board;
    std::string (*name)(int node);
    int last_node;  // the highest node the naming has a name for
  };
  const Naming namings[] = {{"decimal", DecimalNaming, 999},
                            {"hexadecimal", HexadecimalNaming, 999},
                            {"door kit", DoorKitNaming, 35},
                            {"zero then letter", ZeroThenLetterNaming, 36}};
  for (const Naming& naming : namings) {
    for (const int node : {1, 9, 10, 11, 15, 16, 35, 36}) {
      if (node > naming.last_node) continue;
      for (const bool lower : {false, true}) {
        const std::string file = lower ? Lowered(naming.name(node)) : naming.name(node);
        SCOPED_TRACE(std::string(naming.board) + " node " + std::to_string(node) + ": " + file);
        fakes.files = testing_support::FakeFileSystem();
        std::vector<std::string> lines = StandardLines();
        lines[0] = file;
        fakes.files.AddFile("\\NODE\\" + file, DropFile(lines));
        // Another caller's file the node's own must win over.
        if (node != 1) fakes.files.AddFile("\\NODE\\dorinfo1.def", DropFile(StandardLines()));
        Settings(node);
        DoorInit();
        ASSERT_EQ(Run([] { ReadDropFile("\\NODE"); }), 0);
        EXPECT_EQ(DoorState.BbsName, file);
      }
    }
  }
}

TEST_F(DropFileSearchTest, NodeFileInTheGivenDirectoryInAnyNaming) {
  fakes.files.AddFile("/bbs/temp/16/dorinfog.def", DropFile(StandardLines()));
  Settings(16, "/bbs/temp/16");
  ASSERT_EQ(Run([] { ReadDropFile(""); }), 0);
  EXPECT_EQ(DoorState.UserName, "ANN SMITH");
}

TEST_F(DropFileSearchTest, NoNodeFileNamesEveryFormTried) {
  fakes.files.AddDirectory("\\NODE");
  Settings(16);
  EXPECT_EQ(Run([] { ReadDropFile("\\NODE"); }), 5);
  EXPECT_EQ(fakes.console.diagnostics(),
            "drop file: /NODE: no DORINFO16.DEF, DORINFO10.DEF, DORINFOG.DEF, DORINFOF.DEF, dorinfo1.def or "
            "DOOR32.SYS\n");
  Settings(10);
  EXPECT_EQ(Run([] { ReadDropFile("\\NODE"); }), 5);
  EXPECT_TRUE(fakes.console.diagnostics().ends_with(
      "\ndrop file: /NODE: no DORINFO10.DEF, DORINFOA.DEF, DORINFO0.DEF, dorinfo1.def or DOOR32.SYS\n"))
      << fakes.console.diagnostics();
}

TEST_F(DropFileSearchTest, NoneOfTheNamesIsHaltFiveWithTheNamesOnStandardError) {
  fakes.files.AddDirectory("\\NODE");
  Settings(5);
  EXPECT_EQ(Run([] { ReadDropFile("\\NODE"); }), 5);
  EXPECT_EQ(fakes.console.stdout_only(), "");
  EXPECT_EQ(fakes.console.diagnostics(), "drop file: /NODE: no DORINFO5.DEF, dorinfo1.def or DOOR32.SYS\n");
}

TEST_F(DropFileSearchTest, GivenPathIsTheFileOrItsDirectory) {
  fakes.files.AddFile("/bbs/temp/4/door32.sys", Door32(Door32Lines()));
  fakes.files.AddFile("/bbs/node2/DORINFO2.DEF", DropFile(StandardLines()));
  struct Case {
    const char* path;
    int node;
    int status;
    const char* bbs;
  };
  for (const Case c : {Case{"/bbs/temp/4/door32.sys", 0, 0, "Kro BBS 2.1"}, Case{"/bbs/temp/4", 0, 0, "Kro BBS 2.1"},
                       Case{"/bbs/node2/DORINFO2.DEF", 0, 0, "Kro BBS"}, Case{"/bbs/node2", 2, 0, "Kro BBS"},
                       Case{"/bbs/node2", 0, 5, ""}, Case{"/bbs/nowhere", 0, 5, ""}}) {
    SCOPED_TRACE(c.path);
    Settings(c.node, c.path);
    DoorInit();
    EXPECT_EQ(Run([] { ReadDropFile(""); }), c.status);
    if (c.status == 0) {
      EXPECT_EQ(DoorState.BbsName, c.bbs);
    }
    if (std::string_view(c.path) == "/bbs/nowhere") {
      EXPECT_TRUE(fakes.console.diagnostics().ends_with("drop file: /bbs/nowhere: No such file or directory\n"))
          << fakes.console.diagnostics();
    }
    CloseLink();
  }
}

TEST_F(DropFileSearchTest, GivenPathIsNotCutAt79Characters) {
  const std::string directory = "/" + std::string(100, 'n');
  fakes.files.AddFile(directory + "/dorinfo1.def", DropFile(StandardLines()));
  Settings(0, directory);
  ASSERT_EQ(Run([] { ReadDropFile(""); }), 0);
  EXPECT_EQ(DoorState.UserName, "ANN SMITH");
}

struct Door32Case {
  const char* name;
  std::vector<std::string> lines;
  bool local;
  const char* target;  // the caller's line asked of the ports, when remote
  bool ansi;
  const char* user;
  const char* first;
  const char* last;
  std::int16_t security;
  std::int16_t time_left;
  int node;
};

const Door32Case kDoor32Cases[] = {
    {"Telnet", Door32Lines(), false, "telnet:7", true, "ANN SMITH", "ANN", "SMITH", 50, 45, 3},
    {"Local", Door32With(0, "0"), true, "", true, "ANN SMITH", "ANN", "SMITH", 50, 45, 3},
    {"Serial", Door32With(0, "1"), false, "fd:7", true, "ANN SMITH", "ANN", "SMITH", 50, 45, 3},
    {"UnknownCommTypeIsLocal", Door32With(0, "9"), true, "", true, "ANN SMITH", "ANN", "SMITH", 50, 45, 3},
    {"BadHandleGoesToThePortsAsWritten", Door32With(1, "sock"), false, "telnet:sock", true, "ANN SMITH", "ANN",
     "SMITH", 50, 45, 3},
    {"EmulationAscii", Door32With(9, "0"), false, "telnet:7", false, "ANN SMITH", "ANN", "SMITH", 50, 45, 3},
    {"EmulationAvatar", Door32With(9, "2"), false, "telnet:7", true, "ANN SMITH", "ANN", "SMITH", 50, 45, 3},
    {"EmulationRip", Door32With(9, "3"), false, "telnet:7", true, "ANN SMITH", "ANN", "SMITH", 50, 45, 3},
    {"EmulationMaxGraphics", Door32With(9, "4"), false, "telnet:7", true, "ANN SMITH", "ANN", "SMITH", 50, 45, 3},
    {"EmulationOutOfRange", Door32With(9, "5"), false, "telnet:7", false, "ANN SMITH", "ANN", "SMITH", 50, 45, 3},
    {"OneWordName", Door32With(5, "SYSOP"), false, "telnet:7", true, "SYSOP", "SYSOP", "", 50, 45, 3},
    {"NameSplitAtFirstBlank", Door32With(5, "MARY ANN SMITH"), false, "telnet:7", true, "MARY ANN SMITH", "MARY",
     "ANN SMITH", 50, 45, 3},
    {"LongNameCutTo35", Door32With(5, "ANN " + std::string(40, 'Z')), false, "telnet:7", true,
     "ANN ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ", "ANN", "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ", 50, 45, 3},
    {"MinutesHeldAt32767", Door32With(8, "70000"), false, "telnet:7", true, "ANN SMITH", "ANN", "SMITH", 50,
     32767, 3},
    {"NegativeMinutesAreNone", Door32With(8, "-5"), false, "telnet:7", true, "ANN SMITH", "ANN", "SMITH", 50, 0, 3},
    {"ShortFileRestEmpty", {"2", "7", "38400", "Kro BBS 2.1", "17", "ANN SMITH"}, false, "telnet:7", false,
     "ANN SMITH", "ANN", "SMITH", 0, 0, 0},
    {"OnlyCommType", {"2"}, false, "telnet:", false, "", "", "", 0, 0, 0},
    {"NodeOutOfRangeIgnored", Door32With(10, "1000"), false, "telnet:7", true, "ANN SMITH", "ANN", "SMITH", 50, 45,
     0},
};

void PrintTo(const Door32Case& c, std::ostream* out) { *out << c.name; }

class Door32Test : public DropFileSearchTest, public ::testing::WithParamInterface<Door32Case> {};

TEST_P(Door32Test, FillsTheDoorState) {
  const Door32Case& c = GetParam();
  fakes.files.AddFile("DOOR32.SYS", Door32(c.lines));
  ASSERT_EQ(Run([] { ReadDropFile(""); }), 0);
  EXPECT_EQ(DoorState.LocalMode, c.local);
  EXPECT_EQ(fakes.ports.opened_target(), c.target);
  EXPECT_EQ(DoorState.AnsiGraphics, c.ansi);
  EXPECT_EQ(DoorState.UserName, c.user);
  EXPECT_EQ(DoorState.UserFirstName, c.first);
  EXPECT_EQ(DoorState.UserLastName, c.last);
  EXPECT_EQ(DoorState.SecurityLevel, c.security);
  EXPECT_EQ(DoorState.TimeLeft, c.time_left);
  EXPECT_EQ(CallNode(), c.node);
  if (c.lines.size() > 3) {
    EXPECT_EQ(DoorState.BbsName, c.lines[3]);
  }
  CloseLink();
}

INSTANTIATE_TEST_SUITE_P(Door32, Door32Test, ::testing::ValuesIn(kDoor32Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The board starts each node's door with its own -N; a DOOR32.SYS left over
// from another node, or one that numbers nodes its own way, must not move
// the call to another node.
TEST_F(DropFileSearchTest, TheNodeGivenWinsOverTheOneDoor32Names) {
  struct Case {
    const char* name;
    int given;
    const char* file_node;
    const char* path;  // the drop file given, or empty to look in the directory
    int node;
  };
  const Case cases[] = {
      {"GivenWinsOverTheFile", 5, "3", "/bbs/temp/door32.sys", 5},
      {"GivenWinsOverAFileFoundByName", 5, "3", "", 5},
      {"GivenWinsOverTheSameNumber", 3, "3", "/bbs/temp/door32.sys", 3},
      {"FileNamesItWhenNoneIsGiven", 0, "3", "/bbs/temp/door32.sys", 3},
      {"GivenStaysWhenTheFileHasNone", 5, "", "/bbs/temp/door32.sys", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes.files = testing_support::FakeFileSystem();
    const std::string file = Door32(Door32With(10, c.file_node));
    fakes.files.AddFile("/bbs/temp/door32.sys", file);
    fakes.files.AddFile("DOOR32.SYS", file);
    Settings(c.given, c.path);
    DoorInit();
    ASSERT_EQ(Run([] { ReadDropFile(""); }), 0);
    EXPECT_EQ(DoorState.UserName, "ANN SMITH");
    EXPECT_EQ(CallNode(), c.node);
    CloseLink();
  }
}

// Boards and their kits add lines of their own after the ones a format
// defines: long ones are read past as a short one is, and change nothing.
TEST_F(DropFileSearchTest, LinesPastTheFormatsOwnChangeNothing) {
  const std::vector<std::string> extra = {std::string(255, 'X'), std::string(300, 'Y'), "2", "COM1",
                                          std::string(255, 'Z')};
  for (const bool door32 : {false, true}) {
    SCOPED_TRACE(door32 ? "DOOR32.SYS" : "dorinfo1.def");
    std::vector<std::string> lines = door32 ? Door32With(0, "0") : StandardLines();
    for (std::size_t more = 0; more <= extra.size(); ++more) {
      SCOPED_TRACE(more);
      std::vector<std::string> file = lines;
      file.insert(file.end(), extra.begin(), extra.begin() + static_cast<std::ptrdiff_t>(more));
      fakes.files = testing_support::FakeFileSystem();
      fakes.files.AddFile(door32 ? "DOOR32.SYS" : "dorinfo1.def", DropFile(file));
      Settings(0);
      DoorInit();
      ASSERT_EQ(Run([] { ReadDropFile(""); }), 0);
      EXPECT_TRUE(DoorState.LocalMode);
      EXPECT_EQ(DoorState.BbsName, door32 ? "Kro BBS 2.1" : "Kro BBS");
      EXPECT_EQ(DoorState.UserName, "ANN SMITH");
      EXPECT_EQ(DoorState.BaudRate, "38400");
      EXPECT_EQ(DoorState.SecurityLevel, 50);
      EXPECT_EQ(DoorState.TimeLeft, 45);
      EXPECT_TRUE(DoorState.AnsiGraphics);
      EXPECT_EQ(CallNode(), door32 ? 3 : 0);
    }
  }
}

TEST_F(DropFileSearchTest, TheBoardsLineWinsOverTheDropFile) {
  struct Case {
    std::string file;
    const char* override_line;
    const char* target;
  };
  const Case cases[] = {
      {Door32(Door32With(0, "0")), "fd:0", "fd:0"},     // local DOOR32.SYS, --stdio
      {Door32(Door32Lines()), "telnet:9", "telnet:9"},  // -H over the handle
      {DropFile(StandardLines()), "telnet:4", "telnet:4"},  // COM0 in a DORINFO file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.override_line);
    fakes.files = testing_support::FakeFileSystem(&fakes.clock);
    fakes.files.AddFile(c.file.starts_with("2") || c.file.starts_with("0") ? "DOOR32.SYS" : "dorinfo1.def", c.file);
    Settings(0, "", c.override_line);
    DoorInit();
    ASSERT_EQ(Run([] { ReadDropFile(""); }), 0);
    EXPECT_FALSE(DoorState.LocalMode);
    EXPECT_EQ(fakes.ports.opened_target(), c.target);
    CloseLink();
  }
}

TEST_F(DropFileSearchTest, AnsiOptionWinsOverTheGraphicsLine) {
  // One board writes 2 for a colour caller.
  for (const char* graphics : {"2", "0", ""}) {
    SCOPED_TRACE(graphics);
    std::vector<std::string> lines = StandardLines();
    lines[9] = graphics;
    for (const bool forced : {false, true}) {
      fakes.files = testing_support::FakeFileSystem();
      fakes.files.AddFile("dorinfo1.def", DropFile(lines));
      DoorSettings door_settings;
      door_settings.force_ansi = forced;
      SetDoorSettings(door_settings);
      DoorInit();
      ASSERT_EQ(Run([] { ReadDropFile(""); }), 0);
      EXPECT_EQ(DoorState.AnsiGraphics, forced);
    }
  }
}

TEST_F(DropFileSearchTest, NameFromAliasTakesTheHandleOfDoor32) {
  DoorSettings door_settings;
  door_settings.name_from = CallerNameLine::kAlias;
  SetDoorSettings(door_settings);
  fakes.files.AddFile("DOOR32.SYS", Door32(Door32With(6, "tom jones")));
  ASSERT_EQ(Run([] { ReadDropFile(""); }), 0);
  EXPECT_EQ(DoorState.UserName, "tom jones");
  EXPECT_EQ(DoorState.UserFirstName, "tom");
  EXPECT_EQ(DoorState.UserLastName, "jones");
  CloseLink();
  // DORINFO files have no handle: their one name is the caller's.
  fakes.files = testing_support::FakeFileSystem();
  fakes.files.AddFile("dorinfo1.def", DropFile(StandardLines()));
  DoorInit();
  ASSERT_EQ(Run([] { ReadDropFile(""); }), 0);
  EXPECT_EQ(DoorState.UserName, "ANN SMITH");
}

TEST_F(DropFileSearchTest, EnvironmentLineWinsOverTheHandle) {
  DoorSettings door_settings;
  door_settings.com_lines[0] = "/dev/ttyUSB0";
  SetDoorSettings(door_settings);
  fakes.files.AddFile("DOOR32.SYS", Door32(Door32Lines()));
  ASSERT_EQ(Run([] { ReadDropFile(""); }), 0);
  EXPECT_EQ(fakes.ports.opened_target(), "/dev/ttyUSB0");
  CloseLink();
}

TEST_F(DropFileSearchTest, HandleThatDoesNotOpenIsHaltOne) {
  fakes.files.AddFile("DOOR32.SYS", Door32(Door32With(1, "47")));
  fakes.ports.FailOpen("Bad file descriptor");
  EXPECT_EQ(Run([] { ReadDropFile(""); }), 1);
  EXPECT_EQ(fakes.ports.opened_target(), "telnet:47");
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
