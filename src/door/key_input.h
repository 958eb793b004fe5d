// Keys from either end of the call, the line editor for typed answers, and
// a pause that shows a message until a key comes. In remote mode every wait
// runs the watchdog and arms the idle count.
#pragma once

#include <cstdint>

#include "runtime/counted_string.h"

namespace door {

// A key from the line or the local console (remote mode).
std::uint8_t WaitKey();
// A key; the one routine the rest of the door calls for a single key.
std::uint8_t GetKey();
// A typed line of at most max_length characters (0..254), without its CR.
runtime::String255 InputLine(int max_length);
void PauseMessage(const runtime::String255& text, std::uint8_t fg);

// Keys the line editor ignores.
bool IsEditorControlKey(std::uint8_t key);

}  // namespace door
