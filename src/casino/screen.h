// The casino's screen routines: the current colour that Print and PrintLn
// write in, number formatting, screen clear and cursor placement, and the
// "Press Any Key" prompt.
#pragma once

#include <cstdint>

#include "runtime/counted_string.h"
#include "runtime/real48.h"

namespace casino {

extern std::uint8_t CurrentForeground;
extern std::uint8_t CurrentBackground;
extern std::uint8_t CurrentBlink;

void SetColor(std::uint8_t foreground, std::uint8_t background);
void Print(const runtime::String255& text);
void PrintLn(const runtime::String255& text);
runtime::String255 Spaces(std::int16_t count);
runtime::String255 IntToStr(std::int32_t value);
runtime::String255 RealToStr(runtime::Real48 value);
void ClearScreen();
void AnsiGotoXY(std::uint8_t column, std::uint8_t row);
void PressAnyKey();

}  // namespace casino
