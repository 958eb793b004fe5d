#include "door/color_output.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "door/door_state.h"
#include "door/modem.h"
#include "door/out_block.h"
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

namespace {

// The sequence for a triple: always twelve bytes.
std::array<char, 12> ColorSequence(std::uint8_t bg, std::uint8_t fg, std::uint8_t blink) {
  char bright = '0';
  if (fg > 7) {
    bright = '1';
    fg = static_cast<std::uint8_t>(fg - 8);
  }
  const bool blinking = blink == 1;
  return {kEsc, '[', blinking ? bright : '0', ';', blinking ? '5' : bright, ';', '3', AnsiDigit(fg), ';', '4',
          AnsiDigit(bg), 'm'};
}

}  // namespace

runtime::String255 AnsiColorSequence(std::uint8_t bg, std::uint8_t fg, std::uint8_t blink) {
  const std::array<char, 12> sequence = ColorSequence(bg, fg, blink);
  return runtime::String255(std::string_view(sequence.data(), sequence.size()));
}

void SendAnsiColor(std::uint8_t bg, std::uint8_t fg, std::uint8_t blink) {
  if (!DoorState.AnsiGraphics) return;
  const std::array<char, 12> bytes = ColorSequence(bg, fg, blink);
  const std::string_view sequence(bytes.data(), bytes.size());
  SendToModem(sequence);
  runtime::WriteLocalScreen(sequence);
}

namespace {

// Texts gather here with their line ends on their way out.
constexpr std::size_t kBlockBytes = 1 << 16;
OutBlock& Block() {
  static OutBlock block(kBlockBytes);
  return block;
}

// The block goes out in one piece: the carrier can only be found gone while
// the line takes bytes, and then the rest is not sent. The local copy holds
// exactly the bytes the caller was sent, bells excepted.
void SendBlock(OutBlock& block) {
  const std::string_view bytes = block.view();
  block.Clear();
  if (DoorState.LocalMode) {
    runtime::WriteLocalScreen(bytes);
    return;
  }
  const std::size_t sent = CallKnownLost() ? 0 : ComSendBytes(bytes);
  if (DoorState.LocalEcho) {
    std::size_t shown = sent;
    if (std::memchr(bytes.data(), kBel, sent) != nullptr) {
      shown = static_cast<std::size_t>(std::remove(block.data(), block.data() + sent, kBel) - block.data());
    }
    runtime::WriteLocalScreen(bytes.substr(0, shown));
  }
  if (sent < bytes.size() || CallKnownLost()) runtime::HaltProgram(runtime::HaltCode::kCarrierLost);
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
  OutBlock& block = Block();
  block.Clear();  // what a halt left
  for (const std::string_view text : texts) {
    const std::size_t length = std::min(text.size(), runtime::kMaxStringLength);
    const std::size_t end_length = crlf ? std::min<std::size_t>(2, runtime::kMaxStringLength - length) : 0;
    if (block.room() < length + sizeof kLineEnd) SendBlock(block);
    // Both bytes of the line end are put, and only those that count kept.
    char* const at = block.data() + block.size();
    std::memcpy(at, text.data(), length);
    std::memcpy(at + length, kLineEnd, sizeof kLineEnd);
    block.Resize(block.size() + length + end_length);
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

void DoorBackspace() { DoorRubOut(1); }

void DoorRubOut(std::size_t count) {
  // BS, blank, BS for as many characters as a string holds.
  static constexpr auto kRubOuts = [] {
    std::array<char, 3 * runtime::kMaxStringLength> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
      bytes[i] = kBs;
      bytes[i + 1] = ' ';
      bytes[i + 2] = kBs;
    }
    return bytes;
  }();
  while (count > 0) {
    const std::size_t now = std::min(count, runtime::kMaxStringLength);
    const std::string_view rub_outs(kRubOuts.data(), 3 * now);
    if (!DoorState.LocalMode) CheckCall();
    SendToModem(rub_outs);
    runtime::WriteLocalScreen(rub_outs);
    count -= now;
  }
}

}  // namespace door
