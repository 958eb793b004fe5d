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
  const std::string_view line_end(kLineEnd, crlf ? std::min<std::size_t>(2, runtime::kMaxStringLength - text.size()) : 0);
  if (!DoorState.LocalMode) CheckCall();
  if (fg != DoorState.LastForeground || bg != DoorState.LastBackground || blink != DoorState.LastBlink) {
    DoorState.LastForeground = fg;
    DoorState.LastBackground = bg;
    DoorState.LastBlink = blink;
    SendAnsiColor(bg, fg, blink);
  }
  char local[runtime::kMaxStringLength];
  if (DoorState.LocalMode) {
    std::memcpy(local, text.data(), text.size());
    std::memcpy(local + text.size(), line_end.data(), line_end.size());
    runtime::WriteLocalScreen(std::string_view(local, text.size() + line_end.size()));
    return;
  }
  // The line goes out in one piece: the carrier can only be found gone while
  // the line takes bytes, and then the rest is not sent. The local copy holds
  // exactly the bytes the caller was sent, bells excepted.
  std::size_t sent = 0;
  if (!CallKnownLost()) {
    sent = ComSendBytes(text);
    if (sent == text.size() && !line_end.empty()) sent += ComSendBytes(line_end);
  }
  if (DoorState.LocalEcho) {
    std::size_t local_length = 0;
    auto keep = [&](std::string_view part) {
      while (!part.empty()) {
        const void* bell = std::memchr(part.data(), kBel, part.size());
        const std::size_t run = bell == nullptr ? part.size() : static_cast<std::size_t>(static_cast<const char*>(bell) - part.data());
        std::memcpy(local + local_length, part.data(), run);
        local_length += run;
        part.remove_prefix(std::min(part.size(), run + 1));
      }
    };
    keep(text.substr(0, sent));
    keep(line_end.substr(0, sent - std::min(sent, text.size())));
    runtime::WriteLocalScreen(std::string_view(local, local_length));
  }
  if (sent < text.size() + line_end.size() || CallKnownLost()) runtime::HaltProgram(runtime::HaltCode::kCarrierLost);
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
