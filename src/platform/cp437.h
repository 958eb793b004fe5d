// The PC character set (code page 437) as Unicode: for the local copy of the
// caller's screen on a UTF-8 terminal, and for a caller whose terminal reads
// UTF-8. Bytes below 128 are ASCII and stay themselves: the control bytes
// are the door's CR, LF and ANSI escapes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform {

// The code point a byte stands for in code page 437.
char32_t Cp437ToUnicode(std::uint8_t byte);

// The byte that stands for a code point in code page 437: one of 128..255
// for the upper half's characters, the code point itself below 128, none
// for any other.
std::optional<std::uint8_t> UnicodeToCp437(char32_t code);

// Appends the UTF-8 form of the byte's code page 437 character.
void AppendCp437AsUtf8(std::uint8_t byte, std::string& out);

// The longest UTF-8 form of one byte.
inline constexpr std::size_t kMaxCp437Utf8Length = 3;

// Writes the UTF-8 form of text to out, which has room for
// kMaxCp437Utf8Length bytes per byte of text; returns how many it wrote.
std::size_t Cp437ToUtf8(std::span<const std::uint8_t> text, std::uint8_t* out);

// The length of the UTF-8 form of the byte.
std::size_t Cp437Utf8Length(std::uint8_t byte);

}  // namespace platform
