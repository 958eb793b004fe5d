// The casino's table for the odds: the real program, from start to end, on
// the null platform in memory (a local call, no terminal and no files), with
// a caller at the console who reads each screen and answers it by one
// strategy. Every round's outcome and the balance it moved are counted.
#pragma once

#include <cstdint>

#include "odds/rules.h"

namespace odds {

// What the rounds of one game, mode and strategy came to.
struct Tally {
  std::int64_t rounds = 0;
  std::int64_t won = 0;  // by the game's own verdict, its outcome line
  double staked = 0;
  double caller_gain = 0;  // the balance moved the caller's way, over all rounds

  void Add(bool round_won, int stake, double gain);
  void Add(const Tally& other);
};

struct TableSetup {
  CasinoGame game = CasinoGame::kHighLow;
  GambleMode mode = GambleMode::kDownloadKBytes;
  Strategy strategy = Strategy::kCareful;
  std::int64_t rounds = 1'000'000;
  std::uint64_t seed = 1;  // the same seed plays the same rounds
};

// The bet of every round, and the balances a call starts with.
inline constexpr int kStake = 10;
inline constexpr std::int32_t kStartDownloadK = 1'000'000;
inline constexpr std::int16_t kStartTimeBank = 16'000;

// Plays the rounds and counts them. Throws std::runtime_error, with the
// screen it stopped at, when the program does not play as the caller
// expects: a screen it cannot answer, a refused bet, an early end.
Tally PlayRounds(const TableSetup& setup);

}  // namespace odds
