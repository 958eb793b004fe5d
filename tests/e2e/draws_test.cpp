// The draws a caller cannot foresee: games keyed in one burst, as a caller
// typing ahead would, each draw afresh, so reading one game's numbers tells
// nothing about the next game's.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/casino_script.h"
#include "support/door_node.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ChildProcess;
using testing_support::DoorNode;
using testing_support::TempDir;

struct HighLowDraw {
  int number1 = -1;
  int number2 = -1;
};

// Every High / Low game's two numbers, in the order played.
std::vector<HighLowDraw> DrawsShown(const std::string& screen) {
  std::vector<HighLowDraw> draws;
  const std::string text = testing_support::StripAnsi(screen);
  std::size_t at = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    const std::size_t second = text.find("Number 2 is ", at);
    if (second == std::string::npos) break;
    const std::size_t first = text.find("The Number was ", second);
    if (first == std::string::npos) break;
    HighLowDraw draw;
    std::sscanf(text.c_str() + second, "Number 2 is %d.", &draw.number2);
    std::sscanf(text.c_str() + first, "The Number was %d.", &draw.number1);
    draws.push_back(draw);
    at = first;
  }
  return draws;
}

TEST(DrawsTest, GamesTypedAheadInOneBurstDrawAfresh) {
  constexpr int kPairs = 200;
  TempDir dir;
  DoorNode node;
  node.ansi = "0";
  node.callers = {{"ANN SMITH", 0, 20000, 1, 10, 50}};
  node.Write(dir);

  // The whole call at once: two games of 1 K-byte each, 200 times, then quit.
  std::string keys = " ";
  for (int i = 0; i < 2 * kPairs; ++i) keys += "d1\rl ";
  keys += "q ";
  ChildProcess door(testing_support::LocalDoorIn(dir.path(), keys));
  const testing_support::ExitStatus status = door.Finish(std::chrono::seconds(120));
  ASSERT_TRUE(status.ExitedWith(0)) << status.Describe();

  const std::vector<HighLowDraw> draws = DrawsShown(door.StandardOutput());
  ASSERT_EQ(draws.size(), 2u * kPairs);
  int same_draws = 0;
  int read_ahead_wins = 0;
  int best_plain_wins = 0;
  for (int pair = 0; pair < kPairs; ++pair) {
    const HighLowDraw& first = draws[2 * static_cast<std::size_t>(pair)];
    const HighLowDraw& second = draws[2 * static_cast<std::size_t>(pair) + 1];
    ASSERT_GE(second.number1, 0);
    ASSERT_LT(second.number1, 50);
    ASSERT_GE(second.number2, 20);
    ASSERT_LE(second.number2, 29);
    if (first.number1 == second.number1 && first.number2 == second.number2) ++same_draws;
    // A caller who takes the first game's hidden number for the second's.
    const bool read_ahead_low = first.number1 < second.number2;
    if (read_ahead_low ? second.number1 < second.number2 : second.number1 > second.number2) ++read_ahead_wins;
    // The best play from the shown number alone: the wider side.
    const bool plain_low = second.number2 >= 25;
    if (plain_low ? second.number1 < second.number2 : second.number1 > second.number2) ++best_plain_wins;
  }
  // Drawn afresh, both numbers repeat about once in 500 pairs.
  EXPECT_LE(same_draws, 6) << "of " << kPairs << " pairs";
  // Plain play wins about 54%; allow it five standard deviations over 200.
  EXPECT_LE(read_ahead_wins, 145) << "best plain play won " << best_plain_wins << " of " << kPairs;
}

}  // namespace
