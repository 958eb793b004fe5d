// A whole call on fakes: a node directory with "CASKRO.CFG", the drop file,
// "USER.LST" and screen files, the program run in-process from start to its
// end, and the user file read back afterwards; and the bytes a caller should
// see, built up piece by piece to compare with what was sent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "casino/driver.h"
#include "casino/user_record.h"
#include "support/door_fixture.h"
#include "support/user_records.h"

namespace testing_support {


struct NodeSetup {
  std::string first_name = "ANN";
  std::string last_name = "SMITH";
  std::string port = "COM1";
  std::string ansi = "1";
  std::string time_left = "45";
  std::string bbs_name = "Kro BBS";
  std::string max_bet_k = "500";
  std::string max_bet_minutes = "30";
  std::vector<Caller> callers = {{"BOB JONES", 10, 20, 1, 2, 3},
                                 {"ANN SMITH", 2500, 1200, 5, 4, 25},
                                 {"CAROL WHITE", 0, 0, 0, 0, 0}};
  bool screens = true;  // plain stand-ins for the sysop's screens
  std::string missing_screen;  // one of them left out
};

inline constexpr const char* kNodeDirectory = "C:\\NODE";
inline constexpr const char* kUserFilePath = "C:\\NODE\\USER.LST";

// Puts the node directory of setup on files: "CASKRO.CFG", the drop file,
// "USER.LST" and the screens, with the node as the current directory.
// Returns the bytes of the user file as written.
std::string WriteNodeFiles(FakeFileSystem& files, const NodeSetup& setup);

// Another program takes USER.LST's exclusive lock for for_ms (or for good
// with FakeFileSystem::kForever) once the first byte reaches the caller,
// after the search: only the save meets it.
void HoldLockOnceTheCallStarts(FakePlatform& fakes, std::int64_t for_ms);

// The colour sequence for foreground fg (0..15) on background bg (0 or 1).
std::string Sgr(int fg, int bg = 0);

// The bytes a caller with ANSI graphics receives, written the way the program
// writes them: a colour sequence goes out only when the colour changes.
class ExpectedScreen {
 public:
  // The colour the door last sent before these bytes.
  ExpectedScreen(int fg, int bg) : fg_(fg), bg_(bg) {}

  ExpectedScreen& Clear();
  ExpectedScreen& Text(int fg, std::string_view text, int bg = 0);
  ExpectedScreen& Line(int fg, std::string_view text) { return Text(fg, text).NewLine(); }
  ExpectedScreen& NewLine(int count = 1);
  // Typed keys come back in the colour last sent.
  ExpectedScreen& Echo(std::string_view keys);
  ExpectedScreen& PressAnyKey();
  // The bet prompt, the caller's echoed entry, then each message in the entry colour.
  ExpectedScreen& BetEntry(std::string_view echo, int entry_fg, const std::vector<std::string>& messages = {});

  const std::string& str() const { return bytes_; }

 private:
  std::string bytes_;
  int fg_;
  int bg_;
};

// A game's first screen lines as seen after the menu's prompt (14 on 1): the
// heading with its title, then the stake and maximum bet lines in yellow.
ExpectedScreen GameOpening(std::string_view title, std::string_view stake_line, std::string_view max_bet_line);

class CasinoFixture : public DoorFixture {
 protected:
  // Scripted draws left over by a failed test must not reach the next one.
  void TearDown() override;

  static constexpr const char* kNode = kNodeDirectory;
  static constexpr const char* kUserFile = kUserFilePath;

  void WriteNode(const NodeSetup& setup = NodeSetup{});
  // The program from start to end; returns the exit status.
  int RunCall(const casino::ProgramSettings& settings = {});
  casino::UserRecordImage RecordAt(std::size_t slot) const;
  std::string UserFile() const;
  // The termination report: what the program wrote to standard output alone.
  const std::string& report() const { return fakes.console.stdout_only(); }
  // What the caller was sent from the screen clear of the first game's heading
  // up to the menu it returns to (or the end of the call); empty if no game ran.
  std::string GameScreen() const;

  std::string original_user_file_;
};

}  // namespace testing_support
