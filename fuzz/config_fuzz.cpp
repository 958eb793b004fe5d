// Any bytes as the door's configuration "CASKRO.CFG", then a whole local call
// on a good node where the sysop presses a key, quits and presses a key. The
// call may end normally, for want of a drop file (5) or a directory (6), or
// with run-time error 106 for a maximum bet that is no number; the user file
// is never changed, a user-file name too long for the name limit is never
// opened, and the maximum bets are the numbers of lines 3 and 4.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "casino/config.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view config(reinterpret_cast<const char*>(data), size);
  testing_support::FakePlatform fakes;
  fakes.Install();
  const std::string users = fuzzing::DefaultUserFile();
  fuzzing::WriteNode(fakes.files, config, fuzzing::DropFileBytes("COM0"), users);
  fakes.console.Type(" q ");

  const int status = fuzzing::RunCall();
  const std::string context = "status " + std::to_string(status) + " for \"" + fuzzing::Printable(config) +
                              "\", report \"" + fuzzing::Printable(fakes.console.stdout_only()) + "\"";
  const fuzzing::Report report = fuzzing::CheckReport(fakes.console.stdout_only(), status);
  FUZZ_CHECK(fakes.files.Contents(fuzzing::kUserFile) == users, context);

  // The lines as the documented reading takes them.
  fuzzing::ReferenceText reference(config, /*lone_lf_ends_line=*/true);
  reference.ReadLine(255);
  std::string user_file = reference.ReadLine(255);
  if (user_file.empty() || user_file.back() != '\\') user_file += '\\';
  user_file = (user_file + "USER.LST").substr(0, 255);
  const bool user_file_name_cut = user_file.size() > 79;
  bool bad = false;
  const std::int32_t max_bet_k = reference.ReadInteger(bad);
  std::int32_t max_bet_minutes = 0;
  if (!bad) {
    reference.SkipLine();
    max_bet_minutes = reference.ReadInteger(bad);
  }

  if (report.runtime_error) {
    FUZZ_CHECK(bad && report.code == 106, context);
  } else {
    FUZZ_CHECK(report.code == 0 || report.code == 5 || report.code == 6, context);
  }

  const bool call_went_on = fakes.console.screen().find("<opening>") != std::string::npos;
  if (call_went_on) {
    FUZZ_CHECK(!bad && status == 0 && !user_file_name_cut, context);
    FUZZ_CHECK(casino::CasinoConfig.MaxBetK == static_cast<std::int16_t>(max_bet_k), context);
    FUZZ_CHECK(casino::CasinoConfig.MaxBetMinutes == static_cast<std::int16_t>(max_bet_minutes), context);
  }
  return 0;
}
