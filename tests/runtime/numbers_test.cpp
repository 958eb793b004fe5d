// Whole numbers in and out: ParseInteger against the generated table
// (tests/data/val_vectors.txt, from tools/real48_vectors.pas) and the cases
// the wager prompt and the configuration depend on; FormatInteger.
#include "runtime/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "support/vectors.h"

namespace {

using runtime::FormatInteger;
using runtime::ParseInteger;

// The text with control and non-ASCII bytes spelled out, for messages.
std::string Shown(std::string_view text) {
  std::string shown = "\"";
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      shown += escape;
    }
  }
  return shown + "\"";
}

struct ParseCase {
  std::string_view text;
  std::int32_t value;
  int fault;  // 0: success
};

void ExpectParses(const ParseCase& c) {
  std::int32_t value = 12345;  // must be overwritten either way
  const int fault = ParseInteger(c.text, value);
  EXPECT_EQ(fault, c.fault) << Shown(c.text);
  EXPECT_EQ(value, c.value) << Shown(c.text);
}

TEST(ParseIntegerTest, MatchesThePascalRuntimesVal) {
  const auto lines = testing_support::LoadVectors("val_vectors.txt");
  for (const auto& line : lines) {
    const std::vector<std::uint8_t> bytes = testing_support::HexBytes(line.fields.at(1));
    const std::string text(bytes.begin(), bytes.end());
    SCOPED_TRACE("val_vectors.txt line " + std::to_string(line.number));
    ExpectParses({text, static_cast<std::int32_t>(std::stol(line.fields.at(2))), std::stoi(line.fields.at(3))});
  }
}

TEST(ParseIntegerTest, WagerAndConfigurationCases) {
  const ParseCase cases[] = {
      {"45", 45, 0},
      {"  45", 45, 0},           // leading blanks skipped
      {"+5", 5, 0},
      {"-5", -5, 0},
      {"$2D", 45, 0},
      {"$1F", 31, 0},
      {"$1f", 31, 0},
      {"-$10", -16, 0},
      {"007", 7, 0},
      {"2147483647", 2147483647, 0},
      {"-2147483648", std::numeric_limits<std::int32_t>::min(), 0},
      {"12 ", 0, 3},             // a trailing blank is a fault at the blank
      {"", 0, 1},                // ends too soon: one past the end
      {"   ", 0, 4},
      {"+", 0, 2},
      {"-", 0, 2},
      {"$", 0, 2},
      {" -$", 0, 4},
      {"2147483648", 0, 10},     // the digit that leaves the range
      {"-2147483649", 0, 11},
      {"99999999999", 0, 10},
      {"12a", 0, 3},
      {"a12", 0, 1},
      {"1 2", 0, 2},
      {"- 5", 0, 2},
      {"+-5", 0, 2},
      {"$G", 0, 2},
      {"1.5", 0, 2},
      // Hexadecimal is a 32-bit pattern.
      {"$7FFFFFFF", 2147483647, 0},
      {"$80000000", std::numeric_limits<std::int32_t>::min(), 0},
      {"$FFFFFFFF", -1, 0},
      {"-$FFFFFFFF", 1, 0},
      {"$100000000", 0, 10},
      {"$00000000FFFFFFFF", -1, 0},
      // Tabs lead like blanks, but do not end a number.
      {"\t7", 7, 0},
      {"7\t", 0, 2},
      // Only $ starts another base; 0x, %, & and x are not numbers here.
      {"0x10", 0, 2},
      {"x10", 0, 1},
      {"%101", 0, 1},
      {"&17", 0, 1},
      {std::string_view("12\0" "3", 4), 0, 3},  // NUL is no terminator
  };
  for (const ParseCase& c : cases) ExpectParses(c);
}

TEST(ParseIntegerTest, ValueIsZeroAfterAFault) {
  std::int32_t value = 99;
  EXPECT_EQ(ParseInteger("1234x", value), 5);
  EXPECT_EQ(value, 0);
  value = 99;
  EXPECT_EQ(ParseInteger("4294967296", value), 10);
  EXPECT_EQ(value, 0);
}

// The whole text, decimal, in the range: the journal's fields and the
// tools' command lines.
TEST(ParseWholeTest, TakesOnlyADecimalNumberInItsRange) {
  struct Case {
    const char* text;
    bool taken;
    std::int64_t value;
  };
  for (const Case c : {Case{"0", true, 0}, Case{"-5", true, -5}, Case{"999999", true, 999999}, Case{"007", true, 7},
                       Case{"-10", true, -10}, Case{"1000000", false, 0}, Case{"-11", false, 0}, Case{"", false, 0},
                       Case{"-", false, 0}, Case{"+5", false, 0}, Case{" 5", false, 0}, Case{"5 ", false, 0},
                       Case{"1e3", false, 0}, Case{"$FF", false, 0}, Case{"99999999999999999999", false, 0}}) {
    SCOPED_TRACE(c.text);
    std::int64_t value = 0;
    EXPECT_EQ(runtime::ParseWhole(c.text, -10, 999999, value), c.taken);
    if (c.taken) {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST(FormatIntegerTest, DecimalWithoutBlanksOrLeadingZeros) {
  const struct {
    std::int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {-7, "-7"},
      {100, "100"},
      {-32768, "-32768"},
      {32767, "32767"},
      {2147483647, "2147483647"},
      {-2147483648LL, "-2147483648"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatInteger(c.value), c.text) << c.value;
}

TEST(FormatIntegerTest, ParsesBackToTheSameValue) {
  for (std::int64_t value = std::numeric_limits<std::int32_t>::min(); value <= std::numeric_limits<std::int32_t>::max();
       value += 65537 * 13) {
    std::int32_t parsed = 0;
    ASSERT_EQ(ParseInteger(FormatInteger(value), parsed), 0) << value;
    EXPECT_EQ(parsed, value);
  }
}

}  // namespace
