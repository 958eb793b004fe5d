#include "support/door_node.h"

#include <cstdio>
#include <filesystem>

#include "support/sweep_call.h"
#include "support/user_records.h"

namespace testing_support {
namespace {

std::string Below(const std::string& directory, const std::string& name) {
  return directory.empty() || directory == "." ? name : directory + "/" + name;
}

}  // namespace

std::string UserDocsLine(int number) {
  char line[16];
  std::snprintf(line, sizeof line, "Rule %02d", number);
  return line;
}

std::string DoorNode::UserFileBytes() const { return testing_support::UserFileBytes(callers); }

std::string DoorNode::UserFileAfterKGames(std::size_t slot, std::int32_t download_k, double k_per_download) const {
  const casino::UserRecordImage start = MakeRecord(callers[slot], static_cast<unsigned>(slot + 1));
  return UserFileWithTallies(UserFileBytes(), slot, {download_k, start.TimeBank(), true}, k_per_download);
}

void DoorNode::Write(const TempDir& dir) const {
  if (write_config) {
    dir.Write("CASKRO.CFG",
              drop_directory + "\r\n" + user_directory + "\r\n" + max_bet_k + "\r\n" + max_bet_minutes + "\r\n");
  }
  if (write_drop_file) {
    const std::string lines[] = {bbs_name,   "Sam",       "Sysop",       port,    "38400",   "0",
                                 first_name, last_name,   "Springfield", ansi,    "50",      time_left};
    std::string drop;
    for (const std::string& line : lines) drop += line + "\r\n";
    dir.Write(Below(drop_directory_on_disk, "DORINFO1.DEF"), drop);
  }
  std::filesystem::create_directories(dir.path() / user_directory_on_disk);
  dir.Write(Below(user_directory_on_disk, "USER.LST"), UserFileBytes());
  if (write_screens) {
    std::string docs;
    for (int i = 1; i <= kUserDocsLines; ++i) docs += UserDocsLine(i) + "\r\n";
    dir.Write("OPENING.DAT", kOpeningScreen);
    dir.Write("MENU.DAT", kMenuScreen);
    dir.Write("SELECT.DAT", kSelectScreen);
    dir.Write("FINAL.DAT", kFinalScreen);
    dir.Write("UserDocs.TXT", docs);
  }
}

std::string DoorNode::UserFileIn(const TempDir& dir) const {
  return ReadFile(dir.path() / Below(user_directory_on_disk, "USER.LST"));
}

}  // namespace testing_support
