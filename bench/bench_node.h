// A scratch node directory laid out as a board lays it out for the door, and
// the large screens the benchmarks show: an ANSI drawing and a text file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bench {

struct NodeSetup {
  std::string userlst;        // the userlst tool
  int filler_records = 0;     // records before the caller's
  std::string opening = "\x1b[2J\x1b[1;1HWelcome to the casino\r\n";
  std::string menu = "\x1b[2J\x1b[1;1HA) Mode  B) BlackJack  C) Number Guess  D) High/Low  I) Docs  Q) Quit\r\n";
  std::string user_docs = "How to play.\r\n";
};

// The caller the drop file names, with what the user file holds for them.
inline constexpr const char* kCallerFirstName = "ANN";
inline constexpr const char* kCallerLastName = "SMITH";
inline constexpr const char* kCallerRecord = "ANN SMITH|2500|1200|5|4|25";

class Node {
 public:
  explicit Node(const NodeSetup& setup);
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  const std::string& dir() const { return dir_; }
  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }
  void Write(std::string_view name, std::string_view bytes) const;

 private:
  std::string dir_;
};

// Exactly bytes of a screen the door sends as is: CR LF lines of at most
// 255 bytes, with cursor moves, colours and code page 437 drawing bytes.
std::string MakeAnsiScreen(std::size_t bytes);
// What the door sends for such a screen: every line without its end.
std::string AnsiAsSent(std::string_view screen);
// Exactly bytes of plain text in CR LF lines of 20 to 79 characters.
std::string MakeTextFile(std::size_t bytes);
std::size_t CountLines(std::string_view text);

}  // namespace bench
