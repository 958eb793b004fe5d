/*
 * Plays one round of guessing a random number: OpenGame yields the wager, the loop compares each
 * valid guess with the target, and CloseGame settles the same wager by whether it was found. The
 * gamble mode picks only the colours here.
 */
#include "casino/number_guess.h"

#include <cstdint>

#include "casino/screen.h"
#include "casino/wager.h"
#include "door/color_output.h"
#include "door/key_input.h"
#include "runtime/numbers.h"
#include "runtime/random.h"

namespace casino {
namespace {

constexpr int kGuessMaxLength = 3;
constexpr int kMaxGuesses = 8;
constexpr std::int32_t kHighestGuess = 500;

struct NumberGuessColors {
  std::uint8_t announcement;
  std::uint8_t prompt;
  std::uint8_t reply;
};

constexpr NumberGuessColors kKBytesColors = {13, 10, 15};
constexpr NumberGuessColors kMinutesColors = {10, 11, 10};

}  // namespace

void PlayNumberGuess() {
  const CasinoGame game = CasinoGame::kNumberGuess;
  const NumberGuessColors& colors =
      CurrentGambleMode == GambleMode::kDownloadKBytes ? kKBytesColors : kMinutesColors;
  const Wager wager = OpenGame(game);

  runtime::SeedRandomFromClock();
  const std::int16_t target = static_cast<std::int16_t>(runtime::RandomBelow(500));

  door::DoorNewLine();
  door::DoorNewLine();
  SetColor(colors.announcement, 0);
  PrintLn("Number 1 is from [0..500].");
  door::DoorNewLine();

  std::int16_t guess = -1;
  int guess_count = 0;
  bool found = false;
  // The result rests on found and not on the count, so a hit on the eighth guess still wins.
  while (!found && guess_count < kMaxGuesses) {
    SetColor(colors.prompt, 0);
    Print("Enter Selection : ");
    const runtime::String255 line = door::InputLine(kGuessMaxLength);
    std::int32_t number = 0;
    // Input that is no number, or lies outside 0 to 500, is asked for again before guess_count
    // moves, so it costs no guess. The range check also keeps the cast to 16 bits below from
    // losing anything.
    if (runtime::ParseInteger(line.view(), number) != 0 || number < 0 || number > kHighestGuess) continue;

    guess = static_cast<std::int16_t>(number);
    SetColor(colors.reply, 0);
    if (guess > target) {
      PrintLn("Your Guess was Too High!");
    } else if (guess < target) {
      PrintLn("Your Guess was Too Low!");
    } else {
      PrintLn("You Got it!");
      found = true;
    }
    ++guess_count;
  }

  CloseGame(game, found ? "You Won!" : "You Lost...", found, wager);
}

}  // namespace casino
