// The sysop's screen files: ANSI screens passed through untouched, and text
// files written line by line in one colour with optional paging.
#pragma once

#include <cstdint>

#include "runtime/counted_string.h"

namespace door {

enum class PauseMode : std::uint8_t {
  kNone = 0,
  kPauseMessage = 1,  // "---PAUSED---" until any key
  kMorePrompt = 2,    // "More? (Y,n) ": Y or CR goes on, N stops
};

inline constexpr int kLinesPerPage = 24;

void ShowAnsiFile(const runtime::String255& file_name);
// Fg 1..15 is used as given, anything else as 15; a mode above 2 is 0.
void ShowTextFile(std::uint8_t fg, std::uint8_t pause_mode, const runtime::String255& file_name);

}  // namespace door
