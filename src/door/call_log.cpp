#include "door/call_log.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <span>

#include "door/door_state.h"
#include "platform/services.h"
#include "runtime/std_output.h"
#include "runtime/timing.h"

namespace door {
namespace {

std::unique_ptr<platform::File> log_file;
std::string log_path;
std::string log_caller;
std::string log_call_id;

// Closed first, so its own warning is not written into it.
void Drop(std::string_view why) {
  CloseCallLog();
  runtime::Diagnose("log: " + log_path + ": " + std::string(why) + "; no more calls are logged");
}

void LogDiagnostic(std::string_view line) {
  LogFields fields;
  LogCallEvent("error", fields.Text("text", line));
}

}  // namespace

LogFields& LogFields::Number(std::string_view key, std::int64_t value) {
  return Word(key, std::to_string(value));
}

namespace {

// A plus before a number that has no minus.
std::string WithSign(bool negative, std::string_view digits) {
  std::string text(negative ? "" : "+");
  text.append(digits);
  return text;
}

}  // namespace

LogFields& LogFields::Signed(std::string_view key, std::int64_t value) {
  return Word(key, WithSign(value < 0, std::to_string(value)));
}

namespace {

// The shortest fixed form that reads back the same; a Real48 is at most 39
// digits before the point.
std::string DecimalText(double value) {
  if (value == 0) return "0";  // and never "-0"
  char text[400];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return error == std::errc() ? std::string(text, end) : "0";
}

}  // namespace

LogFields& LogFields::Decimal(std::string_view key, double value) { return Word(key, DecimalText(value)); }

LogFields& LogFields::SignedDecimal(std::string_view key, double value) {
  return Word(key, WithSign(value < 0, DecimalText(value)));
}

LogFields& LogFields::Word(std::string_view key, std::string_view value) {
  text_.append(" ").append(key).append("=").append(value);
  return *this;
}

LogFields& LogFields::Text(std::string_view key, std::string_view value) {
  return Word(key, QuotedLogText(value));
}

std::string QuotedLogText(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted.push_back('\\');
      quoted.push_back(c);
    } else if (byte < 32 || byte > 126) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      quoted.append(escape);
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('"');
  return quoted;
}

void OpenCallLog(std::string_view path, std::int64_t process_id) {
  CloseCallLog();
  log_caller.clear();
  if (path.empty()) return;
  log_path = std::string(path);
  const platform::LocalTime t = platform::Platform().clock->LocalNow();
  char id[64];
  std::snprintf(id, sizeof id, "%04d%02d%02dT%02d%02d%02d-%lld", t.year, t.month, t.day, t.hour, t.minute, t.second,
                static_cast<long long>(process_id));
  log_call_id = id;
  platform::FileSystem& files = *platform::Platform().files;
  // A path from the command line, used as written.
  if (files.Open(path, platform::FileAccess::kAppendCreate, log_file, platform::NameRules::kHost) !=
      platform::kNoError) {
    runtime::Diagnose("log: " + log_path + ": " + files.LastFailure() + "; calls are not logged");
    log_file.reset();
    return;
  }
  runtime::CopyDiagnosticsTo(LogDiagnostic);
}

void CloseCallLog() {
  runtime::CopyDiagnosticsTo(nullptr);
  if (log_file) log_file->Close();
  log_file.reset();
}

bool CallLogOpen() { return log_file != nullptr; }

void SetLogCaller(std::string_view name) { log_caller = std::string(name); }

void LogCallEvent(std::string_view event, const LogFields& fields) {
  if (!log_file) return;
  const int node = CallNode();
  std::string line = runtime::LocalTimestamp() + " call=" + log_call_id + " node=" +
                     (node > 0 ? std::to_string(node) : "-") + " event=" + std::string(event) +
                     " caller=" + QuotedLogText(log_caller) + fields.str() + "\n";
  std::size_t put = 0;
  const auto bytes = std::as_bytes(std::span(line));
  const platform::DosError error = log_file->Write(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), put);
  if (error != platform::kNoError || put != line.size()) {
    Drop(error != platform::kNoError ? "write: " + platform::Platform().files->LastFailure() : "short write");
  }
}

}  // namespace door
