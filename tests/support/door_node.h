// A node directory as a BBS leaves it for the door: "CASKRO.CFG", the drop
// file, the user file and small stand-ins for the sysop's screens, written
// into a scratch directory, so the real program can be run there.
#pragma once

#include <string>
#include <vector>

#include "support/casino_fixture.h"
#include "support/temp_dir.h"

namespace testing_support {

// The stand-in screens. The .DAT files are sent without their line ends.
inline constexpr const char* kOpeningScreen = "Welcome to the casino\r\nof the node\r\n";
inline constexpr const char* kMenuScreen = "<menu screen>\r\n";
inline constexpr const char* kSelectScreen = "<select screen>\r\n";
inline constexpr const char* kFinalScreen = "<final screen>\r\n";
// UserDocs.TXT: lines "Rule 01" to "Rule 30", one page and a bit.
inline constexpr int kUserDocsLines = 30;
std::string UserDocsLine(int number);

struct DoorNode {
  // CASKRO.CFG, line by line, and where the files go below the node.
  std::string drop_directory;         // line 1 as the sysop wrote it
  std::string drop_directory_on_disk;  // where the drop file is put
  std::string user_directory = ".";
  std::string user_directory_on_disk = ".";
  std::string max_bet_k = "500";
  std::string max_bet_minutes = "30";
  bool write_config = true;

  // The drop file's lines that matter to the door.
  std::string bbs_name = "Kro BBS";
  std::string port = "COM0";
  std::string first_name = "ANN";
  std::string last_name = "SMITH";
  std::string ansi = "1";
  std::string time_left = "60";
  bool write_drop_file = true;

  std::vector<Caller> callers = {{"BOB JONES", 10, 20, 1, 2, 3},
                                 {"ANN SMITH", 1234, 3000, 1, 10, 50},
                                 {"CAROL WHITE", 0, 0, 0, 0, 0}};
  bool write_screens = true;

  // Writes it all below dir.
  void Write(const TempDir& dir) const;
  std::string UserFileBytes() const;
  // The user file as the door writes it back after K-byte games left the
  // caller in slot with download_k: the download count recounted at
  // k_per_download a download, all else as it was.
  std::string UserFileAfterKGames(std::size_t slot, std::int32_t download_k, double k_per_download) const;
  // The user file as the door finds it, below dir.
  std::string UserFileIn(const TempDir& dir) const;
};

}  // namespace testing_support
