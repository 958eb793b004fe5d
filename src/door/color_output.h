// Text for the caller: sent on the line (in remote mode) and copied to the
// local screen, with an ANSI colour sequence in front whenever the colour
// changes and the caller's terminal takes ANSI. The watchdog runs before
// every byte sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/counted_string.h"

namespace door {

using LineEndText = runtime::CountedString<5>;

inline constexpr const char* kCrLf = "CrLf";
inline constexpr const char* kNoCrLf = "NoCrLf";

// Colours: Bg 0..7, Fg 0..15 (8..15 the bright forms), Blink 1 is blinking.
void DoorWrite(const runtime::String255& text, const LineEndText& line_end, std::uint8_t bg,
               std::uint8_t fg, std::uint8_t blink);
void DoorWriteLn(std::uint8_t bg, std::uint8_t fg, std::uint8_t blink, const runtime::String255& text);
// DoorWriteLn for text in hand (cut to 255 bytes), without copying it.
void DoorWriteLnText(std::uint8_t bg, std::uint8_t fg, std::uint8_t blink, std::string_view text);
// DoorWriteLnText for each of the lines, with one watchdog step for them all
// and their bytes in as few pieces as the queue takes.
void DoorWriteLines(std::uint8_t bg, std::uint8_t fg, std::uint8_t blink, std::span<const std::string_view> lines);
void DoorWriteStr(std::uint8_t bg, std::uint8_t fg, std::uint8_t blink, const runtime::String255& text);
void DoorNewLine();
// BS, blank, BS: rubs out the character left of the cursor.
void DoorBackspace();
// DoorBackspace count times, with one watchdog step for them all.
void DoorRubOut(std::size_t count);
void SendAnsiColor(std::uint8_t bg, std::uint8_t fg, std::uint8_t blink);

// The colour sequence for a triple, as SendAnsiColor sends it.
runtime::String255 AnsiColorSequence(std::uint8_t bg, std::uint8_t fg, std::uint8_t blink);

}  // namespace door
