// The 6-byte real of the user file's K-byte tallies, and the arithmetic done
// on them. Byte 0 is the exponent (bias 129, 0 means zero); bytes 1 to 5 hold
// a 39-bit fraction, low byte first, with the sign in bit 7 of byte 5. The
// value is +-1.f * 2^(exponent - 129). Arithmetic is exact to the last bit
// of the format: results are rounded to nearest once, a tie to the even
// significand, and every zero result is six zero bytes.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include "runtime/source_location.h"
#include <span>
#include <string>

namespace runtime {

class Real48 {
 public:
  static constexpr std::size_t kSize = 6;
  using Bytes = std::array<std::uint8_t, kSize>;

  constexpr Real48() = default;  // zero
  static constexpr Real48 FromBytes(const Bytes& bytes) { return Real48(bytes); }
  static Real48 FromBytes(std::span<const std::uint8_t, kSize> bytes);
  static Real48 FromInt32(std::int32_t value);  // exact
  // Nearest Real48 to value (ties to even); run-time error 205 when it is too
  // large or infinite, 207 for a NaN; 0 when it is too small.
  static Real48 FromDouble(double value, runtime::SourceLocation where = runtime::SourceLocation::current());

  constexpr const Bytes& bytes() const { return bytes_; }
  double ToDouble() const;  // exact
  bool IsZero() const { return bytes_[0] == 0; }
  bool IsNegative() const { return !IsZero() && (bytes_[5] & 0x80) != 0; }

 private:
  constexpr explicit Real48(const Bytes& bytes) : bytes_(bytes) {}
  Bytes bytes_{};
};

// Run-time error 205 on overflow; a result too small for the format is 0.
Real48 Add(Real48 a, Real48 b, runtime::SourceLocation where = runtime::SourceLocation::current());
Real48 Subtract(Real48 a, Real48 b, runtime::SourceLocation where = runtime::SourceLocation::current());
// Run-time error 200 when b is zero, 205 on overflow.
Real48 Divide(Real48 a, Real48 b, runtime::SourceLocation where = runtime::SourceLocation::current());
// By value: every zero is equal, whatever its other bytes hold.
std::strong_ordering Compare(Real48 a, Real48 b);

// Nearest whole number, halves away from zero; run-time error 207 outside
// the 32-bit range.
std::int32_t RoundToInteger(Real48 value, runtime::SourceLocation where = runtime::SourceLocation::current());

// The value as a whole number: nearest, halves away from zero; no blanks, no
// point, no exponent; at most 12 significant digits (the rest are zeros);
// "-" before any negative value, so -0.4 gives "-0".
std::string FormatWhole(Real48 value);

}  // namespace runtime
