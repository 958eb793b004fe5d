#include "runtime/real48.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "runtime/halt.h"

// Every operation works on the exact value, held as an integer significand
// and a power of two, and rounds once to the 40-bit significand of the
// format: to nearest, ties to the even significand. The exponent is checked
// after that rounding, so a result that rounds up into 2^127 overflows and
// one that rounds up to the smallest normal value is kept.
namespace runtime {
namespace {

using u128 = unsigned __int128;

constexpr int kBias = 129;
constexpr int kFractionBits = 39;
constexpr int kSignificandBits = kFractionBits + 1;
constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << kFractionBits;
constexpr std::uint64_t kFractionMask = kHiddenBit - 1;
// value = significand * 2^(exponent byte - kExponentOffset)
constexpr int kExponentOffset = kBias + kFractionBits;

constexpr int kDivisionByZero = 200;
constexpr int kFloatingPointOverflow = 205;
constexpr int kInvalidOperation = 207;

// A nonzero value: significand * 2^exponent, with the significand in
// [2^39, 2^40).
struct Unpacked {
  bool negative = false;
  std::uint64_t significand = 0;
  int exponent = 0;
};

Unpacked Unpack(const Real48& value) {
  const Real48::Bytes& b = value.bytes();
  std::uint64_t fraction = 0;
  for (int i = 5; i >= 1; --i) fraction = (fraction << 8) | b[i];
  return Unpacked{(b[5] & 0x80) != 0, kHiddenBit | (fraction & kFractionMask), b[0] - kExponentOffset};
}

Real48 Pack(bool negative, std::uint64_t significand, int exponent_byte) {
  Real48::Bytes b{};
  b[0] = static_cast<std::uint8_t>(exponent_byte);
  const std::uint64_t fraction = significand & kFractionMask;
  for (int i = 1; i <= 5; ++i) b[i] = static_cast<std::uint8_t>(fraction >> (8 * (i - 1)));
  if (negative) b[5] |= 0x80;
  return Real48::FromBytes(b);
}

int BitLength(u128 x) {
  const auto high = static_cast<std::uint64_t>(x >> 64);
  if (high != 0) return 128 - std::countl_zero(high);
  return 64 - std::countl_zero(static_cast<std::uint64_t>(x));
}

// Rounds (magnitude + a little, when inexact) * 2^exponent to the format.
// inexact stands for nonzero bits below the last bit of magnitude; it only
// matters when those bits are shifted out, which the callers guarantee.
Real48 Round(bool negative, u128 magnitude, int exponent, bool inexact, runtime::SourceLocation where) {
  if (magnitude == 0) return Real48();
  const int length = BitLength(magnitude);
  std::uint64_t significand;
  if (length > kSignificandBits) {
    const int shift = length - kSignificandBits;
    significand = static_cast<std::uint64_t>(magnitude >> shift);
    const u128 rest = magnitude & ((u128{1} << shift) - 1);
    const u128 half = u128{1} << (shift - 1);
    const bool up = rest > half || (rest == half && (inexact || (significand & 1) != 0));
    exponent += shift;
    if (up && ++significand == (std::uint64_t{1} << kSignificandBits)) {
      significand >>= 1;
      ++exponent;
    }
  } else {
    const int shift = kSignificandBits - length;
    significand = static_cast<std::uint64_t>(magnitude) << shift;
    exponent -= shift;
  }
  const int exponent_byte = exponent + kExponentOffset;
  if (exponent_byte > 255) RunError(kFloatingPointOverflow, where);
  if (exponent_byte < 1) return Real48();
  return Pack(negative, significand, exponent_byte);
}

Real48 AddSigned(Real48 a, Real48 b, bool negate_b, runtime::SourceLocation where) {
  if (b.IsZero()) return a.IsZero() ? Real48() : a;
  if (a.IsZero()) {
    Unpacked y = Unpack(b);
    return Pack(y.negative != negate_b, y.significand, b.bytes()[0]);
  }
  Unpacked x = Unpack(a);
  Unpacked y = Unpack(b);
  y.negative = y.negative != negate_b;
  if (x.exponent < y.exponent) std::swap(x, y);
  const int gap = x.exponent - y.exponent;
  // Beyond this gap y is below a quarter of x's last place, whatever the
  // signs: x is the rounded result.
  constexpr int kMaxGap = 80;
  if (gap > kMaxGap) return Pack(x.negative, x.significand, x.exponent + kExponentOffset);
  const u128 big = u128{x.significand} << gap;
  const u128 small = y.significand;
  if (x.negative == y.negative) return Round(x.negative, big + small, y.exponent, false, where);
  if (big >= small) return Round(x.negative, big - small, y.exponent, false, where);
  return Round(y.negative, small - big, y.exponent, false, where);
}

}  // namespace

Real48 Real48::FromBytes(std::span<const std::uint8_t, kSize> bytes) {
  Bytes copy;
  std::memcpy(copy.data(), bytes.data(), kSize);
  return Real48(copy);
}

Real48 Real48::FromInt32(std::int32_t value) {
  const bool negative = value < 0;
  const std::uint64_t magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(value))
                                           : static_cast<std::uint64_t>(value);
  // 32 bits always fit the significand, so this never rounds or fails.
  return Round(negative, magnitude, 0, false, runtime::SourceLocation::current());
}

Real48 Real48::FromDouble(double value, runtime::SourceLocation where) {
  if (std::isnan(value)) RunError(kInvalidOperation, where);
  if (std::isinf(value)) RunError(kFloatingPointOverflow, where);
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  // Subnormal doubles are far below the smallest Real48.
  if (biased == 0) return Real48();
  const std::uint64_t significand = (std::uint64_t{1} << 52) | (bits & ((std::uint64_t{1} << 52) - 1));
  return Round(negative, significand, biased - 1075, false, where);
}

double Real48::ToDouble() const {
  if (IsZero()) return 0.0;
  const Unpacked x = Unpack(*this);
  const double magnitude = std::ldexp(static_cast<double>(x.significand), x.exponent);
  return x.negative ? -magnitude : magnitude;
}

Real48 Add(Real48 a, Real48 b, runtime::SourceLocation where) { return AddSigned(a, b, false, where); }

Real48 Subtract(Real48 a, Real48 b, runtime::SourceLocation where) { return AddSigned(a, b, true, where); }

Real48 Divide(Real48 a, Real48 b, runtime::SourceLocation where) {
  if (b.IsZero()) RunError(kDivisionByZero, where);
  if (a.IsZero()) return Real48();
  const Unpacked x = Unpack(a);
  const Unpacked y = Unpack(b);
  // 80 extra bits leave a quotient of at least 80 bits, far more than the
  // rounding needs; the remainder says whether anything was left over.
  constexpr int kExtra = 80;
  const u128 dividend = u128{x.significand} << kExtra;
  const u128 quotient = dividend / y.significand;
  const bool inexact = dividend % y.significand != 0;
  return Round(x.negative != y.negative, quotient, x.exponent - y.exponent - kExtra, inexact, where);
}

std::strong_ordering Compare(Real48 a, Real48 b) {
  const int sign_a = a.IsZero() ? 0 : (a.IsNegative() ? -1 : 1);
  const int sign_b = b.IsZero() ? 0 : (b.IsNegative() ? -1 : 1);
  if (sign_a != sign_b || sign_a == 0) return sign_a <=> sign_b;
  const Unpacked x = Unpack(a);
  const Unpacked y = Unpack(b);
  // Same sign, both normalised: the exponent decides, then the significand.
  const std::strong_ordering magnitude =
      x.exponent != y.exponent ? x.exponent <=> y.exponent : x.significand <=> y.significand;
  return sign_a > 0 ? magnitude : 0 <=> magnitude;
}

std::int32_t RoundToInteger(Real48 value, runtime::SourceLocation where) {
  if (value.IsZero()) return 0;
  const Unpacked x = Unpack(value);
  // A nonnegative exponent means at least 2^39: out of range for certain.
  if (x.exponent >= 0) RunError(kInvalidOperation, where);
  const int shift = -x.exponent;
  std::uint64_t whole = 0;
  if (shift <= kSignificandBits) {
    whole = x.significand >> shift;
    const std::uint64_t rest = x.significand & ((std::uint64_t{1} << shift) - 1);
    if (rest >= (std::uint64_t{1} << (shift - 1))) ++whole;  // halves away from zero
  }
  const std::uint64_t limit = x.negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
  if (whole > limit) RunError(kInvalidOperation, where);
  const std::int64_t result = x.negative ? -static_cast<std::int64_t>(whole) : static_cast<std::int64_t>(whole);
  return static_cast<std::int32_t>(result);
}

std::string FormatWhole(Real48 value) {
  if (value.IsZero()) return "0";
  const Unpacked x = Unpack(value);
  // The nearest whole number, halves away from zero. Values with a fraction
  // are below 2^39, so this rounding and the cut to 12 digits below never
  // both change a value.
  u128 whole;
  if (x.exponent >= 0) {
    whole = u128{x.significand} << x.exponent;
  } else if (-x.exponent > kSignificandBits) {
    whole = 0;
  } else {
    const int shift = -x.exponent;
    whole = x.significand >> shift;
    const std::uint64_t rest = x.significand & ((std::uint64_t{1} << shift) - 1);
    if (rest >= (std::uint64_t{1} << (shift - 1))) ++whole;
  }

  char digits[48];
  int count = 0;
  for (u128 rest = whole; count == 0 || rest != 0; rest /= 10) digits[count++] = static_cast<char>('0' + rest % 10);

  // More than 12 digits: round to 12 significant ones, halves away from
  // zero, and write zeros for the rest.
  constexpr int kMaxDigits = 12;
  if (count > kMaxDigits) {
    u128 unit = 1;
    for (int i = kMaxDigits; i < count; ++i) unit *= 10;
    u128 leading = whole / unit;
    if (whole % unit >= unit / 2) ++leading;
    const u128 rounded = leading * unit;
    count = 0;
    for (u128 rest = rounded; rest != 0; rest /= 10) digits[count++] = static_cast<char>('0' + rest % 10);
  }

  std::string text;
  text.reserve(count + 1);
  if (x.negative) text.push_back('-');
  while (count > 0) text.push_back(digits[--count]);
  return text;
}

}  // namespace runtime
