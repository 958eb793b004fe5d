// A scripted caller at the far end of the door's line: the master side of a
// pty, one end of a socket pair, or the pipes of a local console. It reads
// until the text it waits for has come, with a time limit, and types keys;
// everything it receives is kept. A wait that fails throws, with the tail of
// what did come, so a test stops at the first step that went wrong.
#pragma once

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"
#include "runtime/source_location.h"

namespace testing_support {

class ScriptedCaller {
 public:
  static constexpr std::chrono::milliseconds kDefaultLimit = std::chrono::seconds(8);

  // One descriptor both ways (a pty master or a socket).
  explicit ScriptedCaller(platform::UniqueFd line);
  // Bytes from the door on one descriptor, keys to it on another.
  ScriptedCaller(platform::UniqueFd from_door, platform::UniqueFd to_door);

  // Reads until text has come after the cursor and moves the cursor past it.
  // Returns the bytes from the old cursor through text.
  std::string ReadUntil(std::string_view text, std::chrono::milliseconds limit = kDefaultLimit,
                        runtime::SourceLocation where = runtime::SourceLocation::current());
  // Like ReadUntil for whichever of texts comes first; returns its index.
  // through, when given, gets the bytes from the old cursor through it.
  std::size_t ReadUntilAny(std::initializer_list<std::string_view> texts, std::string* through = nullptr,
                           std::chrono::milliseconds limit = kDefaultLimit,
                           runtime::SourceLocation where = runtime::SourceLocation::current());
  // Reads until the door's side of the line is closed; false when it is
  // still open after limit. The cursor moves to the end.
  bool ReadToEnd(std::chrono::milliseconds limit = kDefaultLimit);
  // Whatever arrives within the time, without waiting for any text.
  std::string ReadFor(std::chrono::milliseconds time);

  void Send(std::string_view keys);
  // Enter as some clients send it: every CR typed from now on goes out with
  // these bytes after it ("\0" for CR NUL, "\n" for CR LF).
  void SendEnterAs(std::string tail) { enter_tail_ = std::move(tail); }
  // No more keys: the door's input ends, what it sends still comes.
  void EndKeys();
  // Closes the caller's end of the line.
  void HangUp();

  const std::string& received() const { return received_; }
  // Received bytes not yet passed by the cursor.
  std::string_view unread() const { return std::string_view(received_).substr(cursor_); }
  bool ended() const { return ended_; }

 private:
  // One poll and read of at most the time left; false once the line ended.
  bool ReadMore(std::chrono::steady_clock::time_point deadline);
  [[noreturn]] void FailWaiting(std::string_view what, std::chrono::milliseconds limit,
                                runtime::SourceLocation where) const;

  platform::UniqueFd from_door_;
  platform::UniqueFd to_door_;
  bool one_descriptor_ = false;
  std::string received_;
  std::size_t cursor_ = 0;
  bool ended_ = false;
  std::string enter_tail_;
};

// Control bytes as escapes, for failure messages.
std::string Printable(std::string_view bytes);
// The last size bytes of text, printable.
std::string Tail(std::string_view text, std::size_t size = 300);
// The text with its CRs and LFs taken out, as an ANSI screen is sent.
std::string WithoutLineEnds(std::string text);
// The LF-ended lines of text without their LFs; a last line with no LF is
// left out.
std::vector<std::string> LfLines(std::string_view text);

}  // namespace testing_support
