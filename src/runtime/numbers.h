// Reading and writing whole numbers the way the door's files and callers
// write them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace runtime {

// Parses text as a 32-bit signed integer: leading blanks (spaces and tabs)
// skipped, an optional "+" or "-", then decimal digits or "$" and hexadecimal
// digits (either case), and nothing after them. Decimal takes the signed
// range; hexadecimal takes any 32-bit pattern ("$FFFFFFFF" is -1). Returns 0
// on success; otherwise value is 0 and the result is the 1-based position of
// the offending character: the first that does not fit, the digit that takes
// the value out of range, or one past the end when the text ends too soon.
int ParseInteger(std::string_view text, std::int32_t& value);

// The whole of text as a decimal number from low to high: an optional "-"
// and digits, no blanks and no "+". For the program's own files and
// command lines, not the door's.
bool ParseWhole(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& value);

// Decimal, "-" for negatives, no blanks or leading zeros.
std::string FormatInteger(std::int64_t value);

}  // namespace runtime
