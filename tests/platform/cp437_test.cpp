#include "platform/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace {

// The C library's own IBM437 converter is an independent source of the
// mapping, so the whole upper half is checked against it.
std::string IconvUtf8(std::uint8_t byte) {
  iconv_t converter = iconv_open("UTF-8", "IBM437");
  if (converter == reinterpret_cast<iconv_t>(-1)) return "no converter";
  char in = static_cast<char>(byte);
  char out[8];
  char* in_pointer = &in;
  char* out_pointer = out;
  std::size_t in_left = 1;
  std::size_t out_left = sizeof out;
  const std::size_t result = iconv(converter, &in_pointer, &in_left, &out_pointer, &out_left);
  iconv_close(converter);
  if (result == static_cast<std::size_t>(-1)) return "conversion failed";
  return std::string(out, out_pointer);
}

TEST(Cp437, UpperHalfMatchesTheCLibraryConverter) {
  for (int byte = 128; byte < 256; ++byte) {
    std::string ours;
    platform::AppendCp437AsUtf8(static_cast<std::uint8_t>(byte), ours);
    EXPECT_EQ(ours, IconvUtf8(static_cast<std::uint8_t>(byte))) << "byte " << byte;
  }
}

TEST(Cp437, KnownCodePoints) {
  struct Case {
    std::uint8_t byte;
    char32_t code;
  };
  for (const Case c : {Case{128, 0x00C7}, Case{176, 0x2591}, Case{219, 0x2588}, Case{255, 0x00A0},
                       Case{65, 0x41}, Case{13, 0x0D}, Case{27, 0x1B}, Case{127, 0x7F}}) {
    EXPECT_EQ(platform::Cp437ToUnicode(c.byte), c.code) << "byte " << int{c.byte};
  }
}

TEST(Cp437, AppendsWithoutReplacing) {
  std::string out = "x";
  platform::AppendCp437AsUtf8(176, out);
  platform::AppendCp437AsUtf8('A', out);
  EXPECT_EQ(out, "x\xE2\x96\x91"
                 "A");
}

}  // namespace
