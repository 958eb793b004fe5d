// The small text forms the reports share: columns, wrapped prose, signed
// figures, and text made safe inside SVG and HTML.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace odds {

inline constexpr std::size_t kTextWidth = 80;

// text followed by blanks up to width (never cut).
std::string Pad(std::string text, std::size_t width);
// Words put on lines of at most width columns, each line after the first
// starting with indent; every line ends with "\n".
std::string Wrap(std::string_view text, std::size_t width = kTextWidth, std::string_view indent = "");

// Fixed decimals: "54.00"; "+8.00" and "-2.00" with a sign always, never
// "-0.00".
std::string Fixed(double value, int decimals);
std::string SignedFixed(double value, int decimals);
// A whole amount with its sign: "+15", "-100", "+0".
std::string SignedWhole(double value);

// &, <, > and " as entities.
std::string MarkupEscaped(std::string_view text);

}  // namespace odds
