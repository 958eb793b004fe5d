#include "casino/screen.h"

#include "door/color_output.h"
#include "door/door_state.h"
#include "door/key_input.h"
#include "door/modem.h"
#include "runtime/numbers.h"
#include "runtime/std_output.h"

namespace casino {

std::uint8_t CurrentForeground = 0;
std::uint8_t CurrentBackground = 0;
std::uint8_t CurrentBlink = 0;

namespace {

// Screen control goes to the modem byte by byte, without the watchdog or the
// colour bookkeeping, and always to the local screen.
void SendControl(const runtime::String255& sequence) {
  if (!door::DoorState.LocalMode) door::ComSendBytes(sequence.view());
  runtime::WriteLocalScreen(sequence.view());
}

}  // namespace

void SetColor(std::uint8_t foreground, std::uint8_t background) {
  CurrentForeground = foreground;
  CurrentBackground = background;
}

void Print(const runtime::String255& text) {
  door::DoorWriteStr(CurrentBackground, CurrentForeground, CurrentBlink, text);
}

void PrintLn(const runtime::String255& text) {
  Print(text);
  door::DoorNewLine();
}

runtime::String255 Spaces(std::int16_t count) {
  runtime::String255 blanks;
  for (std::int16_t i = 0; i < count && blanks.size() < blanks.kCapacity; ++i) blanks.Append(' ');
  return blanks;
}

runtime::String255 IntToStr(std::int32_t value) { return runtime::FormatInteger(value); }

runtime::String255 RealToStr(runtime::Real48 value) { return runtime::FormatWhole(value); }

// Reset the attributes, erase the display, and put the cursor home: BBS
// terminals home it on the erase, but VT100-family terminals (xterm, most
// telnet clients, the sysop's own screen) leave it where it was.
void ClearScreen() { SendControl("\x1b[0m\x1b[2J\x1b[H"); }

void AnsiGotoXY(std::uint8_t column, std::uint8_t row) {
  SendControl(runtime::String255("\x1b[") + runtime::FormatInteger(row) + ";" +
              runtime::FormatInteger(column) + "H");
}

void PressAnyKey() {
  AnsiGotoXY(33, 22);
  door::DoorWriteStr(0, 10, 0, "Press Any Key");
  door::GetKey();
}

}  // namespace casino
