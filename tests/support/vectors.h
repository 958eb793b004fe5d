// Reads the generated tables of test vectors under tests/data: one case a
// line, fields split at blanks, lines starting with '#' and empty lines
// skipped.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct VectorLine {
  int number = 0;  // line number in the file, for failure messages
  std::vector<std::string> fields;
};

// The lines of tests/data/<name>; a missing or empty table fails the test.
std::vector<VectorLine> LoadVectors(std::string_view name);

// "81000000FF7F" and the like: two hexadecimal digits a byte. "-" is empty.
std::vector<std::uint8_t> HexBytes(std::string_view hex);
std::array<std::uint8_t, 6> HexReal48(std::string_view hex);
// Sixteen hexadecimal digits: the bits of an IEEE double.
double HexDouble(std::string_view hex);

}  // namespace testing_support
