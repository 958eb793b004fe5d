// Any two 6-byte reals (and, past them, any double) through the Real48
// arithmetic, held against the same operations done in long double and
// rounded once to the format's 40 bits by a plain reference. Overflow is
// run-time error 205, division by zero 200, a whole number out of range 207.
#include <bit>
#include <cmath>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "runtime/halt.h"
#include "runtime/real48.h"

namespace {

using runtime::Real48;

std::string Hex(const Real48& value) {
  std::string text;
  for (const std::uint8_t byte : value.bytes()) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02X", byte);
    text += digits;
  }
  return text;
}

// The nearest Real48 to an exact value, rounded once, ties to the even
// significand; nullopt when it rounds to 2^127 or more. tie is set when the
// value lies halfway between two neighbours.
std::optional<Real48::Bytes> ReferenceRound(long double exact, bool& tie) {
  tie = false;
  Real48::Bytes bytes{};
  if (exact == 0) return bytes;
  int e = 0;
  const long double fraction = std::frexp(std::fabs(exact), &e);  // [0.5, 1)
  const long double scaled = std::ldexp(fraction, 40);           // [2^39, 2^40)
  auto significand = static_cast<std::uint64_t>(scaled);
  const long double rest = scaled - static_cast<long double>(significand);
  tie = rest == 0.5L;
  if (rest > 0.5L || (tie && (significand & 1) != 0)) ++significand;
  if (significand == (std::uint64_t{1} << 40)) {
    significand >>= 1;
    ++e;
  }
  const int exponent_byte = e + 128;
  if (exponent_byte > 255) return std::nullopt;
  if (exponent_byte < 1) return bytes;
  bytes[0] = static_cast<std::uint8_t>(exponent_byte);
  const std::uint64_t stored = significand & ((std::uint64_t{1} << 39) - 1);
  for (int i = 1; i <= 5; ++i) bytes[i] = static_cast<std::uint8_t>(stored >> (8 * (i - 1)));
  if (exact < 0) bytes[5] |= 0x80;
  return bytes;
}

// Runs an operation as the program would; the exit status, and the result.
int Run(const std::function<Real48()>& operation, Real48& result) {
  return runtime::RunProgram([&] { result = operation(); });
}

// Checks a rounded result against the long double one. When that one may
// itself have been rounded onto a midpoint, either neighbour is right.
void CheckRounded(const char* name, int status, const Real48& result, long double value, bool value_exact,
                  const std::string& context) {
  bool tie = false;
  const std::optional<Real48::Bytes> expected = ReferenceRound(value, tie);
  const std::string where = context + ", " + name + " gave status " + std::to_string(status) + " and " + Hex(result);
  if (tie && !value_exact) {
    FUZZ_CHECK(status == 0 || status == 205, where);
    return;
  }
  if (!expected) {
    FUZZ_CHECK(status == 205, where);
    return;
  }
  FUZZ_CHECK(status == 0 && result.bytes() == *expected, where);
}

// The decimal digits of a whole number below 2^128.
std::string Decimal(unsigned __int128 value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

// The documented FormatWhole: nearest whole number, halves away from zero,
// then at most 12 significant digits, rounded half up on the digits.
std::string ReferenceFormat(long double value) {
  if (value == 0) return "0";
  const long double whole = std::floor(std::fabs(value) + 0.5L);
  std::string digits = Decimal(static_cast<unsigned __int128>(whole));
  if (digits.size() > 12) {
    // lead * 10^(length - 12), lead being the first 12 digits rounded.
    const std::size_t length = digits.size();
    std::string lead = digits.substr(0, 12);
    if (digits[12] >= '5') {
      std::size_t i = lead.size();
      while (i > 0 && lead[i - 1] == '9') lead[--i] = '0';
      if (i == 0) {
        lead.insert(lead.begin(), '1');
      } else {
        ++lead[i - 1];
      }
    }
    digits = lead + std::string(length - 12, '0');
  }
  return (value < 0 ? "-" : "") + digits;
}

void CheckOne(const Real48& a, const std::string& context) {
  const double value = a.ToDouble();
  FUZZ_CHECK(std::isfinite(value), context);
  if (!a.IsZero()) {
    FUZZ_CHECK(std::fabs(value) >= std::ldexp(1.0, -128) && std::fabs(value) < std::ldexp(1.0, 127), context);
  }

  // Decoding is exact, so encoding the double again gives the same bytes.
  Real48 again;
  const int status = Run([&] { return Real48::FromDouble(value); }, again);
  const Real48::Bytes canonical = a.IsZero() ? Real48::Bytes{} : a.bytes();
  FUZZ_CHECK(status == 0 && again.bytes() == canonical, context + ", FromDouble gave " + Hex(again));

  std::int32_t rounded = 0;
  const int round_status = runtime::RunProgram([&] { rounded = runtime::RoundToInteger(a); });
  const long double nearest = value < 0 ? -std::floor(-static_cast<long double>(value) + 0.5L)
                                        : std::floor(static_cast<long double>(value) + 0.5L);
  if (nearest < INT32_MIN || nearest > INT32_MAX) {
    FUZZ_CHECK(round_status == 207, context + ", RoundToInteger status " + std::to_string(round_status));
  } else {
    FUZZ_CHECK(round_status == 0 && rounded == static_cast<std::int32_t>(nearest),
               context + ", RoundToInteger gave " + std::to_string(rounded));
  }

  const std::string formatted = runtime::FormatWhole(a);
  FUZZ_CHECK(formatted == ReferenceFormat(value), context + ", FormatWhole gave " + formatted + ", expected " +
                                                      ReferenceFormat(value));
}

void CheckPair(const Real48& a, const Real48& b, const std::string& context) {
  const long double x = a.ToDouble();
  const long double y = b.ToDouble();

  const std::strong_ordering order = runtime::Compare(a, b);
  FUZZ_CHECK((order < 0) == (x < y) && (order == 0) == (x == y), context + ", Compare");

  // Two sums of 40-bit values; TwoSum tells whether long double held them exactly.
  for (const bool subtract : {false, true}) {
    const long double y_signed = subtract ? -y : y;
    const long double sum = x + y_signed;
    const long double b_virtual = sum - x;
    const long double error = (x - (sum - b_virtual)) + (y_signed - b_virtual);
    Real48 result;
    const int status = Run([&] { return subtract ? runtime::Subtract(a, b) : runtime::Add(a, b); }, result);
    CheckRounded(subtract ? "Subtract" : "Add", status, result, sum, error == 0, context);
  }

  Real48 quotient;
  const int status = Run([&] { return runtime::Divide(a, b); }, quotient);
  if (b.IsZero()) {
    FUZZ_CHECK(status == 200, context + ", Divide by zero gave status " + std::to_string(status));
  } else {
    const long double q = x / y;
    CheckRounded("Divide", status, quotient, q, std::fma(q, y, -x) == 0, context);
  }
}

Real48 RealAt(const std::uint8_t* data, std::size_t size, std::size_t offset) {
  Real48::Bytes bytes{};
  for (std::size_t i = 0; i < bytes.size() && offset + i < size; ++i) bytes[i] = data[offset + i];
  return Real48::FromBytes(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testing_support::FakePlatform fakes;
  fakes.Install();
  const Real48 a = RealAt(data, size, 0);
  const Real48 b = RealAt(data, size, 6);
  const std::string context = "a " + Hex(a) + ", b " + Hex(b);
  CheckOne(a, context);
  CheckOne(b, context);
  CheckPair(a, b, context);
  CheckPair(b, a, context);

  if (size >= 20) {
    double value = 0;
    std::memcpy(&value, data + 12, sizeof value);
    Real48 result;
    const int status = Run([&] { return Real48::FromDouble(value); }, result);
    const std::string where = "FromDouble(" + std::to_string(value) + ") gave status " + std::to_string(status) +
                              " and " + Hex(result);
    if (std::isnan(value)) {
      FUZZ_CHECK(status == 207, where);
    } else if (std::isinf(value)) {
      FUZZ_CHECK(status == 205, where);
    } else {
      CheckRounded("FromDouble", status, result, value, true, where);
    }
  }
  return 0;
}
