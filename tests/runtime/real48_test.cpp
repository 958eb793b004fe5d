// The 6-byte real: the generated table of vectors (tests/data/real48_vectors.txt,
// from tools/real48_vectors.pas), then the door's own sums, quotients and
// texts, the byte layout and the run-time errors.
#include "runtime/real48.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <string>

#include "platform/console.h"
#include "platform/services.h"
#include "runtime/halt.h"
#include "support/vectors.h"

namespace {

using runtime::Real48;
using testing_support::HexDouble;
using testing_support::HexReal48;
using testing_support::VectorLine;

// Only RunProgram's report reaches the console; it is kept to look at.
class CapturingConsole : public platform::Console {
 public:
  bool KeyPressed() override { return false; }
  std::uint8_t ReadKey() override { return 0; }
  bool InputEnded() override { return true; }
  platform::DosError Write(std::span<const std::uint8_t> bytes) override {
    written.append(bytes.begin(), bytes.end());
    return platform::kNoError;
  }
  platform::DosError WriteLocalCopy(std::span<const std::uint8_t>) override { return platform::kNoError; }
  platform::DosError Flush() override { return platform::kNoError; }
  void WriteDiagnostic(std::string_view) override {}
  bool BreakPending() override { return false; }
  bool HangupPending() override { return false; }

  std::string written;
};

std::string Hex(const Real48& value) {
  std::string text;
  char byte[3];
  for (std::uint8_t b : value.bytes()) {
    std::snprintf(byte, sizeof byte, "%02X", b);
    text += byte;
  }
  return text;
}

Real48 R(std::string_view hex) { return Real48::FromBytes(HexReal48(hex)); }

// Values the door works with, exactly representable.
Real48 Exact(double value) {
  const Real48 real = Real48::FromDouble(value);
  EXPECT_EQ(real.ToDouble(), value) << "not exact in the format: " << value;
  return real;
}

std::function<void()> program_body;
void RunBody() { program_body(); }

class Real48Test : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Services services;
    services.console = &console_;
    platform::InstallServices(services);
  }
  void TearDown() override { platform::InstallServices(platform::Services{}); }

  // Runs body as the whole program; the run-time error's number, 0 if none.
  int RunError(std::function<void()> body) {
    program_body = std::move(body);
    const int status = runtime::RunProgram(RunBody);
    EXPECT_EQ(status, runtime::ExitCode & 0xFF);
    return runtime::ExitCode;
  }

  // An outcome as the table writes it: the result's bytes or the error.
  std::string Outcome(const std::function<Real48()>& operation) {
    Real48 result;
    const int error = RunError([&] { result = operation(); });
    switch (error) {
      case 0: return Hex(result);
      case 200: return "zerodiv";
      case 205: return "overflow";
      case 207: return "range";
      default: return "error " + std::to_string(error);
    }
  }

  CapturingConsole console_;
};

std::map<std::string, std::vector<VectorLine>> VectorsByOperation() {
  std::map<std::string, std::vector<VectorLine>> table;
  for (VectorLine& line : testing_support::LoadVectors("real48_vectors.txt")) {
    table[line.fields.at(0)].push_back(std::move(line));
  }
  return table;
}

const std::vector<VectorLine>& Vectors(const std::string& operation) {
  static const auto table = VectorsByOperation();
  static const std::vector<VectorLine> none;
  const auto found = table.find(operation);
  EXPECT_NE(found, table.end()) << "no " << operation << " vectors in the table";
  return found == table.end() ? none : found->second;
}

std::string Where(const VectorLine& line) {
  std::string text = "real48_vectors.txt line " + std::to_string(line.number) + ":";
  for (const std::string& field : line.fields) text += " " + field;
  return text;
}

TEST_F(Real48Test, DecodesLikeThePascalRuntime) {
  for (const VectorLine& line : Vectors("decode")) {
    const double expected = HexDouble(line.fields.at(2));
    const double got = R(line.fields.at(1)).ToDouble();
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected))
        << Where(line) << " gave " << got;
  }
}

TEST_F(Real48Test, EncodesDoublesToTheNearestValue) {
  for (const VectorLine& line : Vectors("encode")) {
    const double input = HexDouble(line.fields.at(1));
    EXPECT_EQ(Outcome([&] { return Real48::FromDouble(input); }), line.fields.at(2)) << Where(line);
  }
}

TEST_F(Real48Test, SumsDifferencesAndQuotientsRoundOnce) {
  for (const char* name : {"add", "sub", "div"}) {
    const std::string operation = name;
    for (const VectorLine& line : Vectors(operation)) {
      const Real48 a = R(line.fields.at(1));
      const Real48 b = R(line.fields.at(2));
      const std::string got = Outcome([&] {
        if (operation == "add") return runtime::Add(a, b);
        if (operation == "sub") return runtime::Subtract(a, b);
        return runtime::Divide(a, b);
      });
      EXPECT_EQ(got, line.fields.at(3)) << Where(line);
    }
  }
}

TEST_F(Real48Test, ComparesByValue) {
  for (const VectorLine& line : Vectors("cmp")) {
    const Real48 a = R(line.fields.at(1));
    const Real48 b = R(line.fields.at(2));
    const int expected = std::stoi(line.fields.at(3));
    const auto order = runtime::Compare(a, b);
    const int got = order < 0 ? -1 : (order > 0 ? 1 : 0);
    EXPECT_EQ(got, expected) << Where(line);
    // The other way round gives the opposite answer.
    const auto reverse = runtime::Compare(b, a);
    EXPECT_EQ(reverse < 0 ? -1 : (reverse > 0 ? 1 : 0), -expected) << Where(line) << " (reversed)";
  }
}

TEST_F(Real48Test, RoundsToIntegersHalvesAwayFromZero) {
  for (const VectorLine& line : Vectors("round")) {
    const Real48 value = R(line.fields.at(1));
    std::int32_t got = 0;
    const int error = RunError([&] { got = runtime::RoundToInteger(value); });
    if (line.fields.at(2) == "range") {
      EXPECT_EQ(error, 207) << Where(line) << " gave " << got;
    } else {
      EXPECT_EQ(error, 0) << Where(line);
      EXPECT_EQ(got, std::stol(line.fields.at(2))) << Where(line);
    }
  }
}

TEST_F(Real48Test, FormatsWholeNumbers) {
  for (const VectorLine& line : Vectors("fmt")) {
    EXPECT_EQ(runtime::FormatWhole(R(line.fields.at(1))), line.fields.at(2)) << Where(line);
  }
}

TEST_F(Real48Test, ConvertsIntegersExactly) {
  for (const VectorLine& line : Vectors("int")) {
    const auto value = static_cast<std::int32_t>(std::stol(line.fields.at(1)));
    const Real48 real = Real48::FromInt32(value);
    EXPECT_EQ(Hex(real), line.fields.at(2)) << Where(line);
    EXPECT_EQ(real.ToDouble(), static_cast<double>(value)) << Where(line);
  }
}

TEST_F(Real48Test, ByteLayout) {
  // 1 is 2^0: exponent byte 129, no fraction; 100 is 1.5625 * 2^6, and
  // .5625 is 0x48 in the top byte of the fraction; the sign is bit 7 of byte 5.
  EXPECT_EQ(Hex(Real48::FromInt32(1)), "810000000000");
  EXPECT_EQ(Hex(Real48::FromInt32(-1)), "810000000080");
  EXPECT_EQ(Hex(Real48::FromInt32(100)), "870000000048");
  EXPECT_EQ(Hex(Real48::FromInt32(-100)), "8700000000C8");
  EXPECT_EQ(Hex(Real48::FromInt32(0)), "000000000000");
  // 0.75 = 1.5 * 2^-1; the lowest fraction bit is bit 0 of byte 1.
  EXPECT_EQ(Hex(Exact(0.75)), "800000000040");
  EXPECT_EQ(R("810100000000").ToDouble(), 1.0 + std::ldexp(1.0, -39));

  const std::uint8_t raw[6] = {0x87, 0, 0, 0, 0, 0x48};
  EXPECT_EQ(Real48::FromBytes(std::span<const std::uint8_t, 6>(raw)).ToDouble(), 100.0);
}

TEST_F(Real48Test, ExponentZeroIsZeroWhateverTheOtherBytes) {
  const Real48 zeros[] = {R("000000000000"), R("000000000080"), R("00FFFFFFFFFF"), R("0012345678FF")};
  for (const Real48& zero : zeros) {
    SCOPED_TRACE(Hex(zero));
    EXPECT_TRUE(zero.IsZero());
    EXPECT_FALSE(zero.IsNegative());
    EXPECT_EQ(std::bit_cast<std::uint64_t>(zero.ToDouble()), 0u);
    EXPECT_EQ(runtime::FormatWhole(zero), "0");
    EXPECT_EQ(runtime::Compare(zero, Real48()), std::strong_ordering::equal);
    EXPECT_EQ(runtime::RoundToInteger(zero), 0);
    // A zero operand gives back the other one, and zero results are all
    // zero bytes.
    EXPECT_EQ(Hex(runtime::Add(zero, Real48::FromInt32(-3))), "8200000000C0");
    EXPECT_EQ(Hex(runtime::Subtract(zero, Real48::FromInt32(-3))), "820000000040");
    EXPECT_EQ(Hex(runtime::Add(zero, zero)), "000000000000");
    EXPECT_EQ(Hex(runtime::Divide(zero, Real48::FromInt32(7))), "000000000000");
  }
}

// The K-byte arithmetic of the door: a wager moved in or out of DownloadK,
// the average per download, and the recount of Downloads.
TEST_F(Real48Test, DoorArithmetic) {
  struct Case {
    double download_k;
    std::int32_t divisor;
    std::int32_t rounded;
  } cases[] = {
      {1000, 3, 333},   // 333.33
      {1001.5, 1, 1002},
      {1050, 300, 4},   // 3.5 exactly: up
      {1049, 300, 3},   // 3.4967
      {1000, 10, 100},
      {149, 100, 1},    // 1.49
      {150, 100, 2},    // 1.5
      {-150, 100, -2},  // -1.5: away from zero
      {0, 100, 0},
      {49, 100, 0},     // 0.49: a KPerDownload of 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.download_k) + " / " + std::to_string(c.divisor));
    const Real48 quotient = runtime::Divide(Exact(c.download_k), Real48::FromInt32(c.divisor));
    EXPECT_EQ(runtime::RoundToInteger(quotient), c.rounded);
  }

  const Real48 stake = Exact(1234.5);
  EXPECT_EQ(runtime::Subtract(stake, Real48::FromInt32(25)).ToDouble(), 1209.5);
  EXPECT_EQ(runtime::Add(stake, Real48::FromInt32(25)).ToDouble(), 1259.5);
  EXPECT_EQ(runtime::FormatWhole(runtime::Subtract(stake, Real48::FromInt32(1235))), "-1");  // -0.5
  EXPECT_EQ(Hex(runtime::Subtract(Real48::FromInt32(7), Real48::FromInt32(7))), "000000000000");
  // A win of the whole stake and a loss back restore it exactly.
  const Real48 wager = Real48::FromInt32(2000000000);
  EXPECT_EQ(Hex(runtime::Add(runtime::Subtract(stake, wager), wager)), Hex(stake));
}

TEST_F(Real48Test, StakeComparisonKeepsFractions) {
  const Real48 stake = Exact(99.5);
  EXPECT_EQ(runtime::Compare(Real48::FromInt32(99), stake), std::strong_ordering::less);
  EXPECT_EQ(runtime::Compare(Real48::FromInt32(100), stake), std::strong_ordering::greater);
  EXPECT_EQ(runtime::Compare(Exact(99.5), stake), std::strong_ordering::equal);
  EXPECT_EQ(runtime::Compare(Real48::FromInt32(0), Exact(-0.25)), std::strong_ordering::greater);
  EXPECT_EQ(runtime::Compare(Exact(-2), Exact(-1.5)), std::strong_ordering::less);
  EXPECT_EQ(runtime::Compare(Real48::FromDouble(-1e30), R("010000000000")), std::strong_ordering::less);
}

TEST_F(Real48Test, FormatsLikeTheStatisticsScreen) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1234.5, "1235"},
      {-2.5, "-3"},
      {-0.375, "-0"},  // a negative value that rounds to 0 keeps its sign
      {0, "0"},
      {0.5, "1"},
      {0.375, "0"},
      {-0.5, "-1"},
      {1001.5, "1002"},
      {99.5, "100"},
      {2147483648.0, "2147483648"},
      {999999999999.0, "999999999999"},
      // More than 12 digits: 12 significant ones, rounded, then zeros.
      {1099511627776.0, "1099511627780"},          // 2^40
      {1125899906842624.0, "1125899906840000"},    // 2^50
      {-1125899906842624.0, "-1125899906840000"},
      {1000000000000000.0, "1000000000000000"},
      {std::ldexp(1.0, 100), "1267650600230000000000000000000"},  // 1267650600228|229...
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runtime::FormatWhole(Exact(c.value)), c.text) << c.value;
  }
  // -0.4 is not exact; its nearest value still prints as "-0".
  EXPECT_EQ(runtime::FormatWhole(Real48::FromDouble(-0.4)), "-0");
}

TEST_F(Real48Test, OverflowIsRunTimeError205) {
  const Real48 largest = R("FFFFFFFFFF7F");
  EXPECT_EQ(RunError([&] { runtime::Add(largest, largest); }), 205);
  EXPECT_EQ(RunError([&] { runtime::Subtract(Real48::FromDouble(-1e38), largest); }), 205);
  EXPECT_EQ(RunError([&] { runtime::Divide(largest, Exact(0.5)); }), 205);
  EXPECT_EQ(RunError([&] { Real48::FromDouble(1e39); }), 205);
  EXPECT_EQ(RunError([&] { Real48::FromDouble(-std::numeric_limits<double>::infinity()); }), 205);
  EXPECT_EQ(RunError([&] { Real48::FromDouble(std::numeric_limits<double>::quiet_NaN()); }), 207);
  // Just below the overflow the sum stays the largest value.
  EXPECT_EQ(RunError([&] { EXPECT_EQ(Hex(runtime::Add(largest, R("D60000000000"))), "FFFFFFFFFF7F"); }), 0);
  EXPECT_NE(console_.written.find("Runtime error 205"), std::string::npos) << console_.written;
}

TEST_F(Real48Test, DivisionByZeroIsRunTimeError200) {
  EXPECT_EQ(RunError([] { runtime::Divide(Real48::FromInt32(5), Real48()); }), 200);
  EXPECT_EQ(RunError([] { runtime::Divide(Real48(), R("00FFFFFFFFFF")); }), 200);
}

TEST_F(Real48Test, ResultsBelowTheFormatBecomeZero) {
  const Real48 smallest = R("010000000000");  // 2^-128
  EXPECT_EQ(RunError([&] {
              EXPECT_EQ(Hex(runtime::Divide(smallest, Real48::FromInt32(2))), "000000000000");
              EXPECT_EQ(Hex(runtime::Subtract(R("010100000000"), smallest)), "000000000000");
              EXPECT_EQ(Hex(Real48::FromDouble(std::ldexp(1.0, -129))), "000000000000");
              EXPECT_EQ(Hex(Real48::FromDouble(std::ldexp(-1.0, -1074))), "000000000000");
            }),
            0);
}

TEST_F(Real48Test, RoundingOutsideInt32IsRunTimeError207) {
  EXPECT_EQ(RunError([] { runtime::RoundToInteger(Exact(2147483647.5)); }), 207);
  EXPECT_EQ(RunError([] { runtime::RoundToInteger(Exact(-2147483648.5)); }), 207);
  EXPECT_EQ(RunError([] { runtime::RoundToInteger(R("E50000000000")); }), 207);  // 2^100
  std::int32_t low = 0;
  EXPECT_EQ(RunError([&] { low = runtime::RoundToInteger(Exact(-2147483648.25)); }), 0);
  EXPECT_EQ(low, std::numeric_limits<std::int32_t>::min());
}

TEST_F(Real48Test, ErrorsNameTheCallersLine) {
  int line = 0;
  EXPECT_EQ(RunError([&] {
              const auto here = runtime::SourceLocation::current();
              line = static_cast<int>(here.line());
              runtime::Divide(Real48::FromInt32(1), Real48(), here);
            }),
            200);
  ASSERT_TRUE(runtime::ErrorAddr.has_value());
  EXPECT_EQ(runtime::ErrorAddr->offset, line);

  // Outside any macro, so the default argument sees the real line.
  const int error = RunError([&] {
    line = __LINE__ + 1;
    runtime::RoundToInteger(Exact(1e10));
  });
  EXPECT_EQ(error, 207);
  ASSERT_TRUE(runtime::ErrorAddr.has_value());
  EXPECT_EQ(runtime::ErrorAddr->offset, line);
}

}  // namespace
