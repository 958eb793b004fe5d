#include "runtime/counted_string.h"

#include <gtest/gtest.h>

#include <string>

namespace runtime {
namespace {

TEST(CountedStringTest, AssignmentCutsToCapacity) {
  const CountedString<5> s("ABCDEFG");
  EXPECT_EQ(s.view(), "ABCDE");
  EXPECT_EQ(s.size(), 5u);
  const CountedString<35> from_wider(String255(std::string(300, 'x')));
  EXPECT_EQ(from_wider.size(), 35u);
}

TEST(CountedStringTest, ConcatenationIsCutAt255) {
  const String255 a(std::string(200, 'a'));
  const String255 b(std::string(100, 'b'));
  const String255 joined = a + b;
  EXPECT_EQ(joined.size(), 255u);
  EXPECT_EQ(joined.view().substr(195), std::string(5, 'a') + std::string(55, 'b'));
  // Assigned to a narrower string, the joined text is cut again.
  const CountedString<35> name = String255("JOHN") + " " + String255(std::string(40, 'Q'));
  EXPECT_EQ(name.view(), "JOHN " + std::string(30, 'Q'));
}

TEST(CountedStringTest, AppendStopsAtCapacity) {
  CountedString<3> s("AB");
  s.Append("CDE");
  EXPECT_EQ(s.view(), "ABC");
  s.Append('Z');
  EXPECT_EQ(s.view(), "ABC");
  s.Truncate(1);
  EXPECT_EQ(s.view(), "A");
  s.Truncate(9);
  EXPECT_EQ(s.view(), "A");
}

TEST(CountedStringTest, ComparisonIsBytewiseAndCaseSensitive) {
  EXPECT_EQ(String255("Ann"), CountedString<35>("Ann"));
  EXPECT_FALSE(String255("Ann") == CountedString<35>("ANN"));
  EXPECT_FALSE(String255("Ann") == String255("Ann "));
  const std::string with_nul("A\0B", 3);
  EXPECT_EQ(String255(with_nul).size(), 3u);
  EXPECT_FALSE(String255(with_nul) == String255("A"));
  // Bytes above 127 compare as bytes.
  EXPECT_EQ(String255("\xB0"), String255("\xB0"));
  EXPECT_EQ(String255("\xB0")[0], 0xB0);
}

TEST(CountedStringTest, UpCaseChangesOnlyAToZ) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(UpCase(static_cast<char>(c)));
  for (int c = 0; c < 256; ++c) {
    const int expected = (c >= 'a' && c <= 'z') ? c - 32 : c;
    EXPECT_EQ(static_cast<unsigned char>(all[c]), expected) << "code " << c;
  }
}

}  // namespace
}  // namespace runtime
