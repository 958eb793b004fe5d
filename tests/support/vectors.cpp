#include "support/vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

std::vector<VectorLine> LoadVectors(std::string_view name) {
  const std::string path = std::string(CASKRO_SOURCE_DIR) + "/tests/data/" + std::string(name);
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << "cannot open " << path;
  std::vector<VectorLine> lines;
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    if (text.empty() || text[0] == '#') continue;
    VectorLine line{number, {}};
    std::istringstream fields(text);
    for (std::string field; fields >> field;) line.fields.push_back(field);
    lines.push_back(std::move(line));
  }
  EXPECT_FALSE(lines.empty()) << path << " holds no vectors";
  return lines;
}

std::vector<std::uint8_t> HexBytes(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  if (hex == "-") return bytes;
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd hex length");
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    if (error != std::errc() || end != hex.data() + i + 2) throw std::invalid_argument("bad hex");
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

std::array<std::uint8_t, 6> HexReal48(std::string_view hex) {
  const std::vector<std::uint8_t> bytes = HexBytes(hex);
  if (bytes.size() != 6) throw std::invalid_argument("a Real48 has 6 bytes");
  std::array<std::uint8_t, 6> result;
  std::copy(bytes.begin(), bytes.end(), result.begin());
  return result;
}

double HexDouble(std::string_view hex) {
  std::uint64_t bits = 0;
  const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), bits, 16);
  if (error != std::errc() || end != hex.data() + hex.size() || hex.size() != 16)
    throw std::invalid_argument("bad double bits");
  return std::bit_cast<double>(bits);
}

}  // namespace testing_support
