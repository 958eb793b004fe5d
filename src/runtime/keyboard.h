// The local keyboard. Keys without a character come as 0, then the scan code.
// A Ctrl-C typed at the console, or an interrupt signal, ends the program
// with code 255.
#pragma once

#include <cstdint>

namespace runtime {

inline constexpr std::uint8_t kCtrlC = 3;

// A local key waits. Never blocks.
bool LocalKeyPressed();
// The next local key, waiting for it if none is there.
std::uint8_t ReadLocalKey();
// No local key will ever come.
bool LocalInputEnded();
// Ends the program with code 255 when an interrupt is pending.
void CheckBreak();

}  // namespace runtime
