// A whole call on fakes: a node directory with "CASKRO.CFG", the drop file,
// "USER.LST" and screen files, the program run in-process from start to its
// end, and the user file read back afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "casino/user_record.h"
#include "support/door_fixture.h"

namespace testing_support {

struct Caller {
  std::string name;
  double upload_k = 0;
  double download_k = 0;
  std::int16_t uploads = 0;
  std::int16_t downloads = 0;
  std::int16_t time_bank = 0;
};

// A record with a recognisable pattern in the bytes the door does not read.
casino::UserRecordImage MakeRecord(const Caller& caller, unsigned seed);
std::string UserFileBytes(const std::vector<Caller>& callers);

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

class CasinoFixture : public DoorFixture {
 protected:
  static constexpr const char* kNode = "C:\\NODE";
  static constexpr const char* kUserFile = "C:\\NODE\\USER.LST";

  void WriteNode(const NodeSetup& setup = NodeSetup{});
  // The program from start to end; returns the exit status.
  int RunCall();
  casino::UserRecordImage RecordAt(std::size_t slot) const;
  std::string UserFile() const;
  // The termination report: what the program wrote to standard output alone.
  const std::string& report() const { return fakes.console.stdout_only(); }

  std::string original_user_file_;
};

}  // namespace testing_support
