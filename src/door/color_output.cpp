#include "door/color_output.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "door/door_state.h"
#include "door/modem.h"
#include "runtime/halt.h"
#include "runtime/std_output.h"

namespace door {
namespace {

constexpr char kEsc = 27;
constexpr char kBel = 7;
constexpr char kCr = 13;
constexpr char kLf = 10;
constexpr char kBs = 8;

constexpr char kAnsiColorTable[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// Colours outside the PC range have no ANSI digit; their low three bits
// keep the sequence well formed.
char AnsiDigit(std::uint8_t colour) { return kAnsiColorTable[colour & 7]; }

// Bytes that go to the modem without the watchdog: sequences and line ends.
void SendToModem(std::string_view bytes) {
  if (!DoorState.LocalMode) ComSendBytes(bytes);
}

}  // namespace

runtime::String255 AnsiColorSequence(std::uint8_t bg, std::uint8_t fg, std::uint8_t blink) {
  char bright = '0';
  if (fg > 7) {
    bright = '1';
    fg = static_cast<std::uint8_t>(fg - 8);
  }
  runtime::String255 sequence;
  sequence.Append(kEsc);
  sequence.Append('[');
  if (blink == 1) {
    sequence.Append(bright);
    sequence.Append(";5");
  } else {
    sequence.Append("0;");
    sequence.Append(bright);
  }
  sequence.Append(";3");
  sequence.Append(AnsiDigit(fg));
  sequence.Append(";4");
  sequence.Append(AnsiDigit(bg));
  sequence.Append('m');
  return sequence;
}

void SendAnsiColor(std::uint8_t bg, std::uint8_t fg, std::uint8_t blink) {
  if (!DoorState.AnsiGraphics) return;
  const runtime::String255 sequence = AnsiColorSequence(bg, fg, blink);
  SendToModem(sequence.view());
  runtime::WriteLocalScreen(sequence.view());
}

namespace {

// Texts gather here with their line ends on their way out; kept for the
// call, so its pages are made once.
constexpr std::size_t kBlockBytes = 1 << 16;
std::string& Block() {
  static std::string block;
  return block;
}

// The block goes out in one piece: the carrier can only be found gone while
// the line takes bytes, and then the rest is not sent. The local copy holds
// exactly the bytes the caller was sent, bells excepted.
void SendBlock(std::string& block) {
  if (DoorState.LocalMode) {
    runtime::WriteLocalScreen(block);
    block.clear();
    return;
  }
  const std::size_t sent = CallKnownLost() ? 0 : ComSendBytes(block);
  if (DoorState.LocalEcho) {
    std::size_t shown = sent;
    if (std::memchr(block.data(), kBel, sent) != nullptr) {
      shown = static_cast<std::size_t>(std::remove(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(sent), kBel) -
                                       block.begin());
    }
    runtime::WriteLocalScreen(std::string_view(block.data(), shown));
  }
  if (sent < block.size() || CallKnownLost()) runtime::HaltProgram(runtime::HaltCode::kCarrierLost);
  block.clear();
}

// Texts, each with its line end, as DoorWrite sends them: a string holds
// 255 bytes, so the CR LF of a line that long is cut as the concatenation
// cuts it. The watchdog runs once, before them all.
void WriteTexts(std::span<const std::string_view> texts, bool crlf, std::uint8_t bg, std::uint8_t fg,
                std::uint8_t blink) {
  constexpr char kLineEnd[] = {kCr, kLf};
  if (!DoorState.LocalMode) CheckCall();
  if (fg != DoorState.LastForeground || bg != DoorState.LastBackground || blink != DoorState.LastBlink) {
    DoorState.LastForeground = fg;
    DoorState.LastBackground = bg;
    DoorState.LastBlink = blink;
    SendAnsiColor(bg, fg, blink);
  }
  std::string& block = Block();
  block.clear();  // what a halt left
  for (std::string_view text : texts) {
    text = text.substr(0, runtime::kMaxStringLength);
    const std::size_t end_length = crlf ? std::min<std::size_t>(2, runtime::kMaxStringLength - text.size()) : 0;
    if (block.size() + text.size() + end_length > kBlockBytes) SendBlock(block);
    block.append(text);
    block.append(kLineEnd, end_length);
  }
  SendBlock(block);
}

void WriteText(std::string_view text, bool crlf, std::uint8_t bg, std::uint8_t fg, std::uint8_t blink) {
  WriteTexts({&text, 1}, crlf, bg, fg, blink);
}

}  // namespace

void DoorWrite(const runtime::String255& text, const LineEndText& line_end, std::uint8_t bg,
               std::uint8_t fg, std::uint8_t blink) {
  WriteText(text.view(), line_end == kCrLf, bg, fg, blink);
}

void DoorWriteLnText(std::uint8_t bg, std::uint8_t fg, std::uint8_t blink, std::string_view text) {
  WriteText(text, true, bg, fg, blink);
}

void DoorWriteLines(std::uint8_t bg, std::uint8_t fg, std::uint8_t blink, std::span<const std::string_view> lines) {
  WriteTexts(lines, true, bg, fg, blink);
}

void DoorWriteLn(std::uint8_t bg, std::uint8_t fg, std::uint8_t blink, const runtime::String255& text) {
  DoorWrite(text, kCrLf, bg, fg, blink);
}

void DoorWriteStr(std::uint8_t bg, std::uint8_t fg, std::uint8_t blink, const runtime::String255& text) {
  DoorWrite(text, kNoCrLf, bg, fg, blink);
}

void DoorNewLine() {
  constexpr char kLineEnd[] = {kCr, kLf};
  SendToModem(std::string_view(kLineEnd, 2));
  if (DoorState.LocalEcho) runtime::WriteLocalScreen(std::string_view(kLineEnd, 2));
}

void DoorBackspace() {
  constexpr char kRubOut[] = {kBs, ' ', kBs};
  if (!DoorState.LocalMode) CheckCall();
  SendToModem(std::string_view(kRubOut, 3));
  runtime::WriteLocalScreen(std::string_view(kRubOut, 3));
}

}  // namespace door
