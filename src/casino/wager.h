// What every game shares: the heading, the caller's stake, the bet and its
// settlement into the caller's record, in either gamble mode.
#pragma once

#include <cstdint>
#include <string_view>

namespace casino {

enum class GambleMode { kDownloadKBytes, kTimeBankMinutes };
enum class CasinoGame { kHighLow, kNumberGuess, kBlackJack };

// Which stake the games take; set on the menu.
extern GambleMode CurrentGambleMode;

// An accepted bet: never negative, never above the maximum or the stake.
using Wager = std::int32_t;

void ShowGameHeading(CasinoGame game);
void ShowStake(CasinoGame game);
Wager EnterWager(CasinoGame game);
// Settles the bet into the caller's record and logs the game with its outcome.
void SettleWager(CasinoGame game, bool won, Wager wager, std::string_view outcome = {});

// The colour a game prints its outcome and result line in.
std::uint8_t OutcomeColor(CasinoGame game);

// How every game opens: heading, stake and the accepted bet.
Wager OpenGame(CasinoGame game);
// How every game closes: the outcome message in the game's outcome colour,
// the settlement, and the prompt that leads back to the menu.
void CloseGame(CasinoGame game, const char* outcome_message, bool won, Wager wager);

}  // namespace casino
