#include "door/color_output.h"

#include <algorithm>
#include <cstring>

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

// Text and its line end as DoorWrite sends them: a string holds 255 bytes,
// so the CR LF of a line that long is cut as the concatenation cuts it.
void WriteText(std::string_view text, bool crlf, std::uint8_t bg, std::uint8_t fg, std::uint8_t blink) {
  constexpr char kLineEnd[] = {kCr, kLf};
  text = text.substr(0, runtime::kMaxStringLength);
  const std::size_t end_length = crlf ? std::min<std::size_t>(2, runtime::kMaxStringLength - text.size()) : 0;
  if (!DoorState.LocalMode) CheckCall();
  if (fg != DoorState.LastForeground || bg != DoorState.LastBackground || blink != DoorState.LastBlink) {
    DoorState.LastForeground = fg;
    DoorState.LastBackground = bg;
    DoorState.LastBlink = blink;
    SendAnsiColor(bg, fg, blink);
  }
  // The text and its line end in one piece, for one step of each queue.
  char line[runtime::kMaxStringLength];
  std::memcpy(line, text.data(), text.size());
  std::memcpy(line + text.size(), kLineEnd, end_length);
  const std::size_t length = text.size() + end_length;
  if (DoorState.LocalMode) {
    runtime::WriteLocalScreen(std::string_view(line, length));
    return;
  }
  // The line goes out in one piece: the carrier can only be found gone while
  // the line takes bytes, and then the rest is not sent. The local copy holds
  // exactly the bytes the caller was sent, bells excepted.
  const std::size_t sent = CallKnownLost() ? 0 : ComSendBytes(std::string_view(line, length));
  if (DoorState.LocalEcho) {
    std::size_t shown = sent;
    if (std::memchr(line, kBel, sent) != nullptr) {
      shown = static_cast<std::size_t>(std::remove(line, line + sent, kBel) - line);
    }
    runtime::WriteLocalScreen(std::string_view(line, shown));
  }
  if (sent < length || CallKnownLost()) runtime::HaltProgram(runtime::HaltCode::kCarrierLost);
}

}  // namespace

void DoorWrite(const runtime::String255& text, const LineEndText& line_end, std::uint8_t bg,
               std::uint8_t fg, std::uint8_t blink) {
  WriteText(text.view(), line_end == kCrLf, bg, fg, blink);
}

void DoorWriteLnText(std::uint8_t bg, std::uint8_t fg, std::uint8_t blink, std::string_view text) {
  WriteText(text, true, bg, fg, blink);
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
