// Any bytes as what is typed during a whole call on a good node: once by a
// remote caller on COM1 who hangs up when the keys run out, once by the sysop
// at the local console, whose input ending ends the call with 255; and again
// by the remote caller as one whose keys are read as UTF-8, and as one whose
// terminal is asked and answers as UTF-8 before typing. Every call must end
// with a door's halt code and its report, and the user file may change only
// in the caller's download K, download count and time bank.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "casino/driver.h"
#include "casino/user_record.h"
#include "door/line_charset.h"
#include "fuzz_support.h"

namespace {

void CheckCall(std::string_view keys, bool remote, door::CharsetChoice charset = door::CharsetChoice::kCp437) {
  testing_support::FakePlatform fakes;
  fakes.Install();
  const std::string users = fuzzing::DefaultUserFile();
  fuzzing::WriteNode(fakes.files, fuzzing::ConfigBytes(), fuzzing::DropFileBytes(remote ? "COM1" : "COM0"), users);
  if (remote) {
    if (charset == door::CharsetChoice::kAuto) fakes.line.Type("\x1b[1;2R");
    fakes.line.Type(keys);
    fakes.line.HangUpWhenKeysRunOut();
  } else {
    fakes.console.Type(keys);
  }

  casino::ProgramSettings settings;
  settings.door.charset = charset;
  const int status = fuzzing::RunCall(settings);
  const std::string context = std::string(remote ? "remote" : "local") + " call (" +
                              std::string(door::CharsetChoiceName(charset)) + "), status " + std::to_string(status) +
                              ", keys \"" + fuzzing::Printable(keys) + "\", report \"" +
                              fuzzing::Printable(fakes.console.stdout_only()) + "\"";
  const fuzzing::Report report = fuzzing::CheckReport(fakes.console.stdout_only(), status);
  // A record with ordinary tallies cannot overflow, and nothing else may
  // end the call with a run-time error.
  FUZZ_CHECK(!report.runtime_error, context);
  if (remote) {
    FUZZ_CHECK(report.code == 0 || report.code == 1 || report.code == 2 || report.code == 3, context);
  } else {
    FUZZ_CHECK(report.code == 0 || report.code == 255, context);
  }
  const std::optional<std::string> after = fakes.files.Contents(fuzzing::kUserFile);
  FUZZ_CHECK(after.has_value(), context);
  fuzzing::CheckOnlyCallerFieldsChanged(users, *after, fuzzing::kCallerSlot);
  // Cut short at the console, the call writes nothing back.
  if (report.code == 255) FUZZ_CHECK(*after == users, context);

  // A bet is never above the stake, so the tallies stay whole and not
  // negative, and the download count follows the K-bytes at the caller's
  // average of 300 K a download (1200 K over 4 at the start).
  casino::UserRecordImage record;
  std::copy_n(after->begin() + fuzzing::kCallerSlot * casino::kUserRecordSize, casino::kUserRecordSize,
              record.bytes.begin());
  const double download_k = record.DownloadK().ToDouble();
  const std::string tallies = context + ", download K " + std::to_string(download_k) + ", downloads " +
                              std::to_string(record.Downloads()) + ", time bank " +
                              std::to_string(record.TimeBank());
  FUZZ_CHECK(download_k >= 0 && download_k == std::floor(download_k), tallies);
  FUZZ_CHECK(record.TimeBank() >= 0, tallies);
  const double count = std::min(std::floor(download_k / 300 + 0.5), 32767.0);
  FUZZ_CHECK(record.Downloads() == count, tallies);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view keys(reinterpret_cast<const char*>(data), size);
  CheckCall(keys, /*remote=*/true);
  CheckCall(keys, /*remote=*/false);
  CheckCall(keys, /*remote=*/true, door::CharsetChoice::kUtf8);
  CheckCall(keys, /*remote=*/true, door::CharsetChoice::kAuto);
  return 0;
}
