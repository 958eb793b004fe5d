#include "platform/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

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

TEST(Cp437, BlockIsTheBytesFormsInOrder) {
  std::vector<std::uint8_t> all;
  std::string expected;
  for (int byte = 255; byte >= 0; --byte) {
    all.push_back(static_cast<std::uint8_t>(byte));
    platform::AppendCp437AsUtf8(static_cast<std::uint8_t>(byte), expected);
    std::string one;
    platform::AppendCp437AsUtf8(static_cast<std::uint8_t>(byte), one);
    EXPECT_EQ(platform::Cp437Utf8Length(static_cast<std::uint8_t>(byte)), one.size()) << "byte " << byte;
  }
  std::vector<std::uint8_t> out(all.size() * platform::kMaxCp437Utf8Length);
  const std::size_t length = platform::Cp437ToUtf8(all, out.data());
  EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length)), expected);
}

TEST(Cp437, EveryByteComesBackFromItsCodePointAndNoOtherCodePointMapsToOne) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::optional<std::uint8_t> back = platform::UnicodeToCp437(platform::Cp437ToUnicode(static_cast<std::uint8_t>(byte)));
    ASSERT_TRUE(back.has_value()) << "byte " << byte;
    EXPECT_EQ(*back, byte);
  }
  // The euro sign, a smiling face (the glyph of byte 1 on a PC screen, but
  // byte 1 is a control here), a letter outside the set, and past the BMP.
  for (const char32_t code : {char32_t{0x20AC}, char32_t{0x263A}, char32_t{0x0101}, char32_t{0x1F600}}) {
    EXPECT_FALSE(platform::UnicodeToCp437(code).has_value()) << "U+" << std::hex << static_cast<std::uint32_t>(code);
  }
}

}  // namespace
