// The sysop's call log: one line per event of a call, each appended with a
// single write so every node can share one file. Opt-in; a log that cannot
// be opened or written warns once on standard error and the call goes on.
// While it is open, every line for standard error is logged too, as
// event=error with the line as text="...".
//
// A line: local time (ISO 8601 with its offset), call=ID (the same on every
// line of one call), node=N (or -), event=NAME, caller="NAME", then the
// event's own key=value fields, each after a blank.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace door {

// The key=value fields of one line, in order.
class LogFields {
 public:
  LogFields& Number(std::string_view key, std::int64_t value);
  // With its sign always: +10, -5, +0.
  LogFields& Signed(std::string_view key, std::int64_t value);
  // Plain decimal, never an exponent: 1234, 1234.5; and with its sign always.
  LogFields& Decimal(std::string_view key, double value);
  LogFields& SignedDecimal(std::string_view key, double value);
  // A bare word: yes, telnet, high-low.
  LogFields& Word(std::string_view key, std::string_view value);
  // Quoted, as the caller's name is.
  LogFields& Text(std::string_view key, std::string_view value);

  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

// "text" with \" and \\ escaped, and bytes outside printable ASCII as \xNN.
std::string QuotedLogText(std::string_view text);

// Opens the log for appending, making it when missing; an empty path means
// no log. Closes any log open before. The call's id is the local time now
// and process_id, which no other door running or started in the same second
// has: "20261222T101503-4242".
void OpenCallLog(std::string_view path, std::int64_t process_id = 0);
void CloseCallLog();
bool CallLogOpen();

// The caller the lines name from now on; "" until the record is found.
void SetLogCaller(std::string_view name);
void LogCallEvent(std::string_view event, const LogFields& fields);

}  // namespace door
