// The PC character set (code page 437) as Unicode, for showing the local copy
// of the caller's screen on a UTF-8 terminal. Bytes below 128 are ASCII and
// stay themselves: the control bytes are the door's CR, LF and ANSI escapes.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The code point a byte stands for in code page 437.
char32_t Cp437ToUnicode(std::uint8_t byte);

// Appends the UTF-8 form of the byte's code page 437 character.
void AppendCp437AsUtf8(std::uint8_t byte, std::string& out);

}  // namespace platform
