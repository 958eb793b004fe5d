// What the fuzz targets share: a failed check that stops the run with a
// message, a node directory of the door's files on the fakes, a whole call
// run in-process, and the reading of the termination report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "casino/driver.h"
#include "casino/user_record.h"
#include "support/fake_platform.h"
#include "support/user_records.h"

namespace fuzzing {

// Prints the failed condition with its context and aborts, so libFuzzer keeps
// the input and the replayer fails.
[[noreturn]] void Fail(const char* file, int line, const std::string& what);

#define FUZZ_CHECK(condition, context)                                                  \
  do {                                                                                  \
    if (!(condition)) ::fuzzing::Fail(__FILE__, __LINE__, std::string(#condition " -- ") + (context)); \
  } while (0)

// Bytes shown with C escapes, for the failure messages.
std::string Printable(std::string_view bytes);

using testing_support::Caller;
using testing_support::MakeRecord;
using testing_support::UserFileBytes;

inline constexpr const char* kNode = "C:\\NODE";
inline constexpr const char* kConfigFile = "C:\\NODE\\CASKRO.CFG";
inline constexpr const char* kDropFile = "C:\\NODE\\DORINFO1.DEF";
inline constexpr const char* kUserFile = "C:\\NODE\\USER.LST";
// The caller of the default node, and the slot of the record in its user file.
inline constexpr const char* kCallerName = "ANN SMITH";
inline constexpr std::size_t kCallerSlot = 1;

// The twelve lines of a drop file for ANN SMITH on port ("COM0" is local).
std::string DropFileBytes(std::string_view port, std::string_view time_left = "45");
std::string ConfigBytes(std::string_view max_bet_k = "500", std::string_view max_bet_minutes = "30");
// Three callers, ANN SMITH second.
std::string DefaultUserFile();

// Makes C:\NODE the current directory with the configuration, drop file, user
// file and small screen files in it.
void WriteNode(testing_support::FakeFileSystem& files, std::string_view config, std::string_view drop,
               std::string_view users);

// The program from start to end on the installed fakes, as the command line
// would set it; returns the exit status.
int RunCall(const casino::ProgramSettings& settings = {});

// The documented reading of a text file, done the plain way over bytes in
// memory, to hold runtime::TextFile against.
class ReferenceText {
 public:
  ReferenceText(std::string_view bytes, bool lone_lf_ends_line) : bytes_(bytes), lone_lf_(lone_lf_ends_line) {}
  bool Eof() const;
  std::string ReadLine(std::size_t capacity);
  void SkipLine() { ReadLine(0); }
  // The token's value; bad when it is no number (I/O error 106).
  std::int32_t ReadInteger(bool& bad);

 private:
  std::string_view bytes_;
  bool lone_lf_;
  std::size_t at_ = 0;
};

// The termination report the exit procedure writes to standard output.
struct Report {
  bool runtime_error = false;
  int code = 0;  // the halt code or the run-time error's number, as printed
  int segment = 0;  // of a run-time error: the module number (runtime::ModuleNumber)
};
// Checks the report's form and that it matches the exit status; fails otherwise.
// Lines the door wrote to standard output before it may come first.
Report CheckReport(std::string_view report, int status);

// The bytes of a user file where at most the caller's download K, download
// count and time bank may have changed.
void CheckOnlyCallerFieldsChanged(const std::string& before, const std::string& after, std::size_t slot);

}  // namespace fuzzing
