// The caller's side of the casino's screens, for calls to the real program:
// going through the menu and playing each game through a ScriptedCaller, and
// reading back what the screens said. The draws are real, so every game
// reports what happened and the test decides from that what to expect.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/caller.h"

namespace testing_support {

// The text with ANSI colour and cursor sequences taken out.
std::string StripAnsi(std::string_view text);

// Reads the menu through its prompt; returns the gamble mode line
// ("Gamble Mode : ..."), colours taken out.
std::string ReadMenu(ScriptedCaller& caller);

struct GameResult {
  std::int32_t stake = 0;   // from "You have N ..." before the bet
  std::int32_t result = 0;  // from "You now have N ..."
  bool k_bytes = false;     // the result line counts K-bytes, else minutes
  bool won = false;         // the tally moved the caller's way
  std::string outcome;      // the line before the result
  std::string result_line;  // "You now have ..." without its line end
};

// Each starts at the menu's prompt by typing the game's key, bets, plays to
// the end and returns once the closing "Press Any Key" has come (the key is
// not pressed). They check, non-fatally, what the rules of the game fix:
// the tally moves by the bet, and the way the game's own answers say.
GameResult PlayHighLow(ScriptedCaller& caller, int bet);
GameResult PlayNumberGuess(ScriptedCaller& caller, int bet);
GameResult PlayBlackJack(ScriptedCaller& caller, int bet);

// From the opening screen: to the menu, one High / Low game of 150, and
// back to the menu.
GameResult PlayOneGame(ScriptedCaller& caller);

}  // namespace testing_support
