#include "runtime/numbers.h"

#include <charconv>

namespace runtime {
namespace {

// Tabs count as leading blanks too, as the Pascal runtimes' Val has it.
bool IsLeadingBlank(char c) { return c == ' ' || c == '\t'; }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 99;
}

}  // namespace

bool ParseWhole(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

int ParseInteger(std::string_view text, std::int32_t& value) {
  value = 0;
  std::size_t at = 0;
  while (at < text.size() && IsLeadingBlank(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int base = 10;
  if (at < text.size() && text[at] == '$') {
    base = 16;
    ++at;
  }
  if (at == text.size()) return static_cast<int>(at) + 1;

  // Hexadecimal takes any 32-bit pattern, so $FFFFFFFF is -1; decimal takes
  // the signed range. The fault is the digit that leaves the range.
  const std::uint64_t limit = base == 16 ? 0xFFFFFFFFu : 0x7FFFFFFFu + (negative ? 1u : 0u);
  std::uint64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    const int digit = DigitValue(text[at]);
    if (digit >= base) return static_cast<int>(at) + 1;
    magnitude = magnitude * base + digit;
    if (magnitude > limit) return static_cast<int>(at) + 1;
  }
  auto bits = static_cast<std::uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  value = static_cast<std::int32_t>(bits);
  return 0;
}

std::string FormatInteger(std::int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace runtime
