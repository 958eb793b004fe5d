// Any bytes as the board's user file "USER.LST" (any size, partial records,
// any tallies) on an otherwise good node, with a remote caller who plays a few
// games in both gamble modes, looks at the statistics and quits. The call ends
// with a halt code, with run-time error 100 when the caller's record is not
// there whole, or 205 when a tally overflows; the file is either untouched or
// differs only in the caller's download K, download count and time bank,
// in the record the name search finds: the first named exactly as the drop
// file names the caller, else (unless --exact-names) the first named so in
// any letter case.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "casino/user_record.h"
#include "fuzz_support.h"

namespace {

// Every game's keys are followed by keys the menu ignores, so a bet refused
// or a game ended early leaves the rest of the script meaningful.
constexpr std::string_view kKeys =
    " "                                 // the opening screen
    "d100\rl "                          // High / Low for 100 K
    "b50\r nny "                        // BlackJack for 50 K, standing
    "c0\r250\r125\r62\r31\r15\r7\r3\r1\r "  // Number Guess for nothing
    "a2d5\rh "                          // High / Low for 5 minutes
    "a1p "                              // back to K-bytes, the statistics
    "q ";                               // quit and the final screen

// How the door matches the drop file's name with a record's.
enum class NameMatch {
  kExactThenAnyCase,  // the first record named exactly, else the first named so in any letter case
  kExactOnly,
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// The slot the door's search finds among the whole records.
std::optional<std::size_t> CallerSlot(std::string_view users, NameMatch match) {
  std::optional<std::size_t> any_case;
  for (std::size_t slot = 0; (slot + 1) * casino::kUserRecordSize <= users.size(); ++slot) {
    const std::string_view record = users.substr(slot * casino::kUserRecordSize, casino::kUserRecordSize);
    const std::string_view name = record.substr(1, static_cast<std::uint8_t>(record[0]));
    if (name == fuzzing::kCallerName) return slot;
    if (match == NameMatch::kExactThenAnyCase && !any_case && SameIgnoringCase(name, fuzzing::kCallerName)) {
      any_case = slot;
    }
  }
  return any_case;
}

// One call on the user file; what the door settles must be what the search
// under match finds.
void CheckCall(const std::string& users, NameMatch match) {
  testing_support::FakePlatform fakes;
  fakes.Install();
  fuzzing::WriteNode(fakes.files, fuzzing::ConfigBytes(), fuzzing::DropFileBytes("COM1"), users);
  fakes.line.Type(kKeys);
  fakes.line.HangUpWhenKeysRunOut();

  casino::ProgramSettings settings;
  settings.exact_names = match == NameMatch::kExactOnly;
  const int status = fuzzing::RunCall(settings);
  const std::optional<std::size_t> slot = CallerSlot(users, match);
  const std::string context = "status " + std::to_string(status) + ", user file of " + std::to_string(users.size()) +
                              " bytes, caller slot " + (slot ? std::to_string(*slot) : "none") + ", report \"" +
                              fuzzing::Printable(fakes.console.stdout_only()) + "\"";
  const fuzzing::Report report = fuzzing::CheckReport(fakes.console.stdout_only(), status);
  if (report.runtime_error) {
    FUZZ_CHECK(report.code == 205 || (report.code == 100 && !slot), context);
  } else {
    FUZZ_CHECK(slot && (report.code == 0 || report.code == 1 || report.code == 2), context);
  }

  const std::optional<std::string> after = fakes.files.Contents(fuzzing::kUserFile);
  FUZZ_CHECK(after.has_value(), context);
  if (!slot) {
    FUZZ_CHECK(*after == users, context);
  } else {
    fuzzing::CheckOnlyCallerFieldsChanged(users, *after, *slot);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string users(reinterpret_cast<const char*>(data), size);
  CheckCall(users, NameMatch::kExactThenAnyCase);
  // With --exact-names the search differs only where a record matches in
  // another letter case alone.
  if (CallerSlot(users, NameMatch::kExactThenAnyCase) != CallerSlot(users, NameMatch::kExactOnly)) {
    CheckCall(users, NameMatch::kExactOnly);
  }
  return 0;
}
