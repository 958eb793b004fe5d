// The screen of a real terminal emulator (libvterm), for checking what a
// caller or the sysop actually sees rather than the bytes that drew it: the
// text of each row, where the cursor is, and a cell's character and colour.
// A caller's BBS terminal shows bytes 128..255 in the PC character set; a
// sysop's terminal reads UTF-8.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace testing_support {

enum class TerminalCharset { kCp437, kUtf8 };

// 1-based, as the door's cursor sequences count.
struct ScreenPosition {
  int row = 1;
  int column = 1;
  bool operator==(const ScreenPosition&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ScreenPosition& at);

// Colours are ANSI numbers (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5
// magenta, 6 cyan, 7 white), -1 the terminal's default; the bright ones are
// the same numbers, bold.
struct ScreenCell {
  char32_t code_point = U' ';  // a blank for a cell never written
  int foreground = -1;
  int background = -1;
  bool bold = false;
};

// The UTF-8 form of the text as a PC terminal shows it: bytes below 128 as
// they are, the rest as their code page 437 characters.
std::string Cp437ToUtf8(std::string_view bytes);
std::string Utf8(std::u32string_view text);

class TerminalScreen {
 public:
  explicit TerminalScreen(TerminalCharset charset, int rows = 25, int columns = 80);
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  void Feed(std::string_view bytes);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // A whole row, one code point per column.
  std::u32string RowCodePoints(int row) const;
  // A row's text in UTF-8 without its trailing blanks.
  std::string Row(int row) const;
  // length columns of text from a position, in UTF-8.
  std::string TextAt(ScreenPosition at, int length) const;
  // Where text (UTF-8) first stands on one row, scanning from the top.
  std::optional<ScreenPosition> Find(std::string_view text) const;
  ScreenCell Cell(ScreenPosition at) const;
  ScreenPosition Cursor() const;
  int bells() const { return bells_; }
  // What the terminal sent back since the last call, such as its answer to
  // a request for the cursor's position.
  std::string TakeAnswers();

  // Every row that holds something, numbered, for failure messages.
  std::string Dump() const;

 private:
  static int OnBell(void* self);

  VTerm* terminal_ = nullptr;
  VTermScreen* screen_ = nullptr;
  TerminalCharset charset_;
  int rows_;
  int columns_;
  int bells_ = 0;
};

}  // namespace testing_support
