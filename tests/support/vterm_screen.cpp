#include "support/vterm_screen.h"

#include <vterm.h>

#include <stdexcept>

namespace testing_support {
namespace {

// Code page 437, bytes 128..255, from the published mapping; kept apart from
// the program's own table so that the two check each other.
constexpr char32_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 128
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 136
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 144
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 152
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 160
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 168
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 176
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 184
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 192
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 200
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 208
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 216
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 224
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 232
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 240
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 248
};

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The palette index of an ANSI colour, -1 for the terminal's default.
int ColourIndex(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return -2;  // an RGB colour, which the door never asks for
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ScreenPosition& at) {
  return out << "row " << at.row << " column " << at.column;
}

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    AppendUtf8(byte < 128 ? char32_t{byte} : kCp437High[byte - 128], text);
  }
  return text;
}

std::string Utf8(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) AppendUtf8(c, out);
  return out;
}

TerminalScreen::TerminalScreen(TerminalCharset charset, int rows, int columns)
    : charset_(charset), rows_(rows), columns_(columns) {
  terminal_ = vterm_new(rows, columns);
  if (terminal_ == nullptr) throw std::runtime_error("vterm_new failed");
  // Both kinds of terminal get UTF-8 from Feed: the PC character set is
  // turned into it there, so that no byte of 128..159 reads as a C1 control.
  vterm_set_utf8(terminal_, 1);
  screen_ = vterm_obtain_screen(terminal_);
  // The library keeps a pointer to the callbacks, so they live for good.
  static const VTermScreenCallbacks kCallbacks = [] {
    VTermScreenCallbacks callbacks{};
    callbacks.bell = &TerminalScreen::OnBell;
    return callbacks;
  }();
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  vterm_screen_reset(screen_, 1);
}

TerminalScreen::~TerminalScreen() { vterm_free(terminal_); }

int TerminalScreen::OnBell(void* self) {
  ++static_cast<TerminalScreen*>(self)->bells_;
  return 1;
}

void TerminalScreen::Feed(std::string_view bytes) {
  const std::string text = charset_ == TerminalCharset::kCp437 ? Cp437ToUtf8(bytes) : std::string(bytes);
  vterm_input_write(terminal_, text.data(), text.size());
  vterm_screen_flush_damage(screen_);
}

ScreenCell TerminalScreen::Cell(ScreenPosition at) const {
  if (at.row < 1 || at.row > rows_ || at.column < 1 || at.column > columns_) {
    throw std::out_of_range("no cell at row " + std::to_string(at.row) + " column " + std::to_string(at.column));
  }
  VTermScreenCell raw{};
  vterm_screen_get_cell(screen_, VTermPos{at.row - 1, at.column - 1}, &raw);
  ScreenCell cell;
  cell.code_point = raw.chars[0] == 0 ? U' ' : static_cast<char32_t>(raw.chars[0]);
  cell.foreground = ColourIndex(raw.fg, true);
  cell.background = ColourIndex(raw.bg, false);
  cell.bold = raw.attrs.bold != 0;
  return cell;
}

std::u32string TerminalScreen::RowCodePoints(int row) const {
  std::u32string text;
  for (int column = 1; column <= columns_; ++column) text.push_back(Cell({row, column}).code_point);
  return text;
}

std::string TerminalScreen::Row(int row) const {
  std::u32string text = RowCodePoints(row);
  while (!text.empty() && text.back() == U' ') text.pop_back();
  return Utf8(text);
}

std::string TerminalScreen::TextAt(ScreenPosition at, int length) const {
  const std::u32string text = RowCodePoints(at.row);
  const auto from = static_cast<std::size_t>(at.column - 1);
  return Utf8(std::u32string_view(text).substr(std::min(from, text.size()), static_cast<std::size_t>(length)));
}

std::optional<ScreenPosition> TerminalScreen::Find(std::string_view text) const {
  for (int row = 1; row <= rows_; ++row) {
    const std::u32string cells = RowCodePoints(row);
    // Columns and code points line up one to one, so the UTF-8 offset is
    // turned back into a column by counting the code points before it.
    const std::string line = Utf8(cells);
    const std::size_t at = line.find(text);
    if (at == std::string::npos) continue;
    int column = 1;
    for (std::size_t i = 0; i < at; ++i) {
      if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++column;
    }
    return ScreenPosition{row, column};
  }
  return std::nullopt;
}

ScreenPosition TerminalScreen::Cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &pos);
  return {pos.row + 1, pos.col + 1};
}

std::string TerminalScreen::TakeAnswers() {
  std::string answers;
  char buffer[256];
  for (std::size_t got; (got = vterm_output_read(terminal_, buffer, sizeof buffer)) > 0;) answers.append(buffer, got);
  return answers;
}

std::string TerminalScreen::Dump() const {
  std::string dump;
  for (int row = 1; row <= rows_; ++row) {
    const std::string text = Row(row);
    if (text.empty()) continue;
    dump += (row < 10 ? " " : "") + std::to_string(row) + "|" + text + "\n";
  }
  return dump.empty() ? "(blank screen)\n" : dump;
}

}  // namespace testing_support
