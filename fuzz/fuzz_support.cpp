#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "casino/driver.h"
#include "door/modem.h"
#include "runtime/numbers.h"
#include "runtime/random.h"
#include "runtime/real48.h"

namespace fuzzing {

void Fail(const char* file, int line, const std::string& what) {
  std::fprintf(stderr, "\n%s:%d: check failed: %s\n", file, line, what.c_str());
  std::fflush(stderr);
  std::abort();
}

std::string Printable(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      text += "\\\\";
    } else if (byte >= 32 && byte < 127) {
      text.push_back(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      text += escape;
    }
  }
  return text;
}


std::string DropFileBytes(std::string_view port, std::string_view time_left) {
  const std::string_view lines[] = {"Kro BBS", "Sam", "Sysop", port, "38400", "x", "ANN", "SMITH",
                                    "Springfield", "1", "50", time_left};
  std::string drop;
  for (const std::string_view line : lines) {
    drop += line;
    drop += "\r\n";
  }
  return drop;
}

std::string ConfigBytes(std::string_view max_bet_k, std::string_view max_bet_minutes) {
  return std::string(kNode) + "\r\n" + kNode + "\r\n" + std::string(max_bet_k) + "\r\n" +
         std::string(max_bet_minutes) + "\r\n";
}

std::string DefaultUserFile() {
  return UserFileBytes({{"BOB JONES", 10, 20, 1, 2, 3}, {kCallerName, 2500, 1200, 5, 4, 25}, {"CAROL WHITE", 0, 0, 0, 0, 0}});
}

void WriteNode(testing_support::FakeFileSystem& files, std::string_view config, std::string_view drop,
               std::string_view users) {
  files.SetCurrentDirectory(kNode);
  files.AddFile(kConfigFile, config);
  files.AddFile(kDropFile, drop);
  files.AddFile(kUserFile, users);
  const std::pair<const char*, const char*> screens[] = {{"OPENING.DAT", "<opening>\r\n"},
                                                         {"MENU.DAT", "<menu>\r\n"},
                                                         {"SELECT.DAT", "<select>\r\n"},
                                                         {"FINAL.DAT", "<final>\r\n"},
                                                         {"UserDocs.TXT", "Rule 1\r\nRule 2\r\n"}};
  for (const auto& [name, bytes] : screens) files.AddFile(std::string(kNode) + "\\" + name, bytes);
}

int RunCall(const casino::ProgramSettings& settings) {
  const int status = casino::RunCasinoProgram(settings);
  door::CloseLink();
  runtime::ScriptRandomDraws({});
  return status;
}

bool ReferenceText::Eof() const { return at_ >= bytes_.size() || bytes_[at_] == 26; }

std::string ReferenceText::ReadLine(std::size_t capacity) {
  std::string line;
  while (!Eof()) {
    const char c = bytes_[at_++];
    if (c == '\r') {
      if (at_ < bytes_.size() && bytes_[at_] == '\n') ++at_;
      break;
    }
    if (c == '\n' && lone_lf_) break;
    if (line.size() < capacity) line.push_back(c);
  }
  return line;
}

std::int32_t ReferenceText::ReadInteger(bool& bad) {
  bad = false;
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!Eof() && blank(bytes_[at_])) ++at_;
  std::string token;
  while (at_ < bytes_.size() && !blank(bytes_[at_])) token.push_back(bytes_[at_++]);
  if (token.empty()) return 0;
  std::int32_t value = 0;
  if (token.size() > 255 || runtime::ParseInteger(token, value) != 0) {
    bad = true;
    return 0;
  }
  return value;
}

Report CheckReport(std::string_view report, int status) {
  const std::string context = "status " + std::to_string(status) + ", report \"" + Printable(report) + "\"";
  constexpr std::string_view kStart = "Program terminated\r\n";
  // Messages the door wrote to standard output before its end may come first.
  const std::size_t start = report.find(kStart);
  FUZZ_CHECK(start != std::string_view::npos && (start == 0 || report.substr(0, start).ends_with("\r\n")), context);
  std::string_view rest = report.substr(start + kStart.size());

  // The code as the report prints it: the exit code as a 16-bit number.
  auto take_number_line = [&](std::string_view label) {
    FUZZ_CHECK(rest.starts_with(label), context);
    rest.remove_prefix(label.size());
    const std::size_t end = rest.find("\r\n");
    FUZZ_CHECK(end != std::string_view::npos, context);
    std::int32_t value = 0;
    FUZZ_CHECK(runtime::ParseInteger(rest.substr(0, end), value) == 0, context);
    rest.remove_prefix(end + 2);
    return value;
  };

  Report result;
  if (rest.starts_with("Halt code = ")) {
    result.code = take_number_line("Halt code = ");
    FUZZ_CHECK((result.code & 0xFF) == status, context);
    std::string_view reason;
    switch (result.code) {
      case 0: reason = "Normal Termination\r\n"; break;
      case 1: reason = "Carrier LOST!\r\n"; break;
      case 2:
      case 3: reason = "Time Limit Exceeded / User Inactivity\r\n"; break;
      default: break;
    }
    FUZZ_CHECK(rest == reason, context);
  } else {
    result.runtime_error = true;
    FUZZ_CHECK(rest.starts_with("Run-time error occurred\r\n"), context);
    rest.remove_prefix(std::string_view("Run-time error occurred\r\n").size());
    result.code = take_number_line("Exitcode = ");
    FUZZ_CHECK((result.code & 0xFF) == status, context);
    FUZZ_CHECK(rest.starts_with("Address of error:\r\n"), context);
    rest.remove_prefix(std::string_view("Address of error:\r\n").size());
    result.segment = take_number_line("  Segment: ");
    take_number_line("  Offset:  ");
    FUZZ_CHECK(rest.empty(), context);
  }
  return result;
}

void CheckOnlyCallerFieldsChanged(const std::string& before, const std::string& after, std::size_t slot) {
  FUZZ_CHECK(after.size() == before.size(),
             "user file size " + std::to_string(before.size()) + " became " + std::to_string(after.size()));
  const std::size_t start = slot * casino::kUserRecordSize;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    const std::size_t offset = i - start;
    const bool in_caller = i >= start && offset < casino::kUserRecordSize;
    const bool settled_field = in_caller && ((offset >= casino::UserRecordImage::kDownloadKOffset &&
                                              offset < casino::UserRecordImage::kDownloadKOffset + 6) ||
                                             offset == casino::UserRecordImage::kDownloadsOffset ||
                                             offset == casino::UserRecordImage::kDownloadsOffset + 1 ||
                                             offset == casino::UserRecordImage::kTimeBankOffset ||
                                             offset == casino::UserRecordImage::kTimeBankOffset + 1);
    FUZZ_CHECK(settled_field, "user file byte " + std::to_string(i) + " changed (caller slot " +
                                  std::to_string(slot) + ")");
  }
}

}  // namespace fuzzing
