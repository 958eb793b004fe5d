// Any text through runtime::ParseInteger, held against the C library's
// reading of the same accepted forms: blanks, an optional sign, then decimal
// digits in the signed 32-bit range or "$" and hexadecimal digits of any
// 32-bit pattern. A failure gives 0 and the position of the first character
// that does not fit, which a shorter text must agree with.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "runtime/numbers.h"

namespace {

bool AllOf(std::string_view text, bool (*digit)(char)) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!digit(c)) return false;
  }
  return true;
}

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// What the text should give: nullopt-like false when it is no number.
bool Expected(std::string_view text, std::int32_t& value) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  text.remove_prefix(at);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  errno = 0;
  if (!text.empty() && text[0] == '$') {
    const std::string digits(text.substr(1));
    if (!AllOf(digits, IsHex)) return false;
    const unsigned long long magnitude = std::strtoull(digits.c_str(), nullptr, 16);
    if (errno == ERANGE || magnitude > 0xFFFFFFFFull) return false;
    auto bits = static_cast<std::uint32_t>(magnitude);
    if (negative) bits = 0u - bits;
    value = static_cast<std::int32_t>(bits);
    return true;
  }
  if (!AllOf(text, IsDecimal)) return false;
  const std::string signed_digits = (negative ? "-" : "") + std::string(text);
  const long long number = std::strtoll(signed_digits.c_str(), nullptr, 10);
  if (errno == ERANGE || number < INT32_MIN || number > INT32_MAX) return false;
  value = static_cast<std::int32_t>(number);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string context = "text \"" + fuzzing::Printable(text) + "\"";

  std::int32_t value = 12345;
  const int position = runtime::ParseInteger(text, value);
  std::int32_t expected = 0;
  const bool number = Expected(text, expected);
  FUZZ_CHECK(number == (position == 0), context + ", position " + std::to_string(position));

  if (position == 0) {
    FUZZ_CHECK(value == expected, context + ", value " + std::to_string(value));
    const std::string formatted = runtime::FormatInteger(value);
    std::int32_t again = 0;
    FUZZ_CHECK(runtime::ParseInteger(formatted, again) == 0 && again == value, context + ", formatted " + formatted);
    return 0;
  }

  FUZZ_CHECK(value == 0, context + ", value " + std::to_string(value));
  FUZZ_CHECK(position >= 1 && static_cast<std::size_t>(position) <= size + 1,
             context + ", position " + std::to_string(position));
  if (static_cast<std::size_t>(position) == size + 1) return 0;
  // Up to the offending character the text was fine so far, and cut just
  // after it the text fails at the same place.
  std::int32_t ignored = 0;
  const std::string_view before = text.substr(0, static_cast<std::size_t>(position) - 1);
  const int before_position = runtime::ParseInteger(before, ignored);
  FUZZ_CHECK(before_position == 0 || static_cast<std::size_t>(before_position) == before.size() + 1,
             context + ", position " + std::to_string(position) + ", before it " + std::to_string(before_position));
  FUZZ_CHECK(runtime::ParseInteger(text.substr(0, static_cast<std::size_t>(position)), ignored) == position,
             context + ", position " + std::to_string(position));
  return 0;
}
