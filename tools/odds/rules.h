// The three games as their rules define them, apart from the game code: the
// callers' strategies, and the exact chance that a round is won under each,
// to hold the real games' results against.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "casino/call_events.h"
#include "casino/wager.h"

namespace odds {

using casino::CasinoGame;
using casino::GambleMode;

// The best a caller can play knowing the rules, and what a caller who goes
// by the screen's words and habit plays.
enum class Strategy { kCareful, kNaive };

inline constexpr CasinoGame kGames[] = {CasinoGame::kHighLow, CasinoGame::kNumberGuess, CasinoGame::kBlackJack};
inline constexpr GambleMode kModes[] = {GambleMode::kDownloadKBytes, GambleMode::kTimeBankMinutes};
inline constexpr Strategy kStrategies[] = {Strategy::kCareful, Strategy::kNaive};

// The names the call log uses, as the door writes them.
using casino::GameLogName;
using casino::ModeLogName;
// "High / Low", "Number Guess", "BlackJack".
std::string_view GameTitle(CasinoGame game);
// "K-bytes", "minutes".
std::string ModeTitle(GambleMode mode);
std::string_view StrategyName(Strategy strategy);
// One line on how the strategy plays the game.
std::string_view StrategyDescription(CasinoGame game, Strategy strategy);

// The chance that one round is won, from the rules alone. Every game pays
// even money, so a caller's net change per unit bet is 2 * win - 1.
double ExactWinShare(CasinoGame game, Strategy strategy);

// High / Low: the answer, 'H' or 'L', to the shown Number 2.
char HighLowAnswer(Strategy strategy, int number2);

// Number Guess, careful: a halving search of 0 to 499 (the hidden number is
// never 500, whatever the screen says). The guess for the range left.
int HalvingGuess(int lowest, int highest);
inline constexpr int kHighestTarget = 499;
// The naive caller guesses at random in the range the screen gives.
inline constexpr int kScreenHighest = 500;
inline constexpr int kGuesses = 8;

// What a caller at the BlackJack table knows at "Take a Hit": the own hand,
// the dealer's cards but his first, and which first cards are still
// possible given all the dealer did (bit v - 1 for a card of value v).
struct BlackJackView {
  int player_total = 0;
  int player_cards = 2;
  int dealer_shown_total = 0;  // the dealer's cards 2 to dealer_cards
  int dealer_cards = 2;
  std::uint16_t hidden_first = 0;
};

// The hidden first cards still possible at the first prompt, given the
// dealer's second card: all but the one that would have made a natural.
std::uint16_t FirstPromptHidden(int dealer_second_card);
// After a turn in which the caller reached player_total: the dealer drew
// (or not) as the rule says only for some hidden cards, and the next prompt
// came only for those that kept his total below 22.
std::uint16_t HiddenAfterTurn(std::uint16_t hidden, int dealer_shown_before, int player_total, bool dealer_drew,
                              int dealer_shown_after);

// Whether the strategy takes a hit.
bool BlackJackHits(Strategy strategy, const BlackJackView& view);
// The naive caller's habit: hit below 17, as a casino's dealer does.
inline constexpr int kNaiveStandsAt = 17;

}  // namespace odds
