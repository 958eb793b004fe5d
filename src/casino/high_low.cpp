/*
 * Plays one round of a higher-or-lower bet: OpenGame yields the wager, two random numbers are
 * drawn, the second is shown, and one key decides. The outcome then goes to CloseGame with the
 * same wager. The gamble mode picks only the colours here.
 */
#include "casino/high_low.h"

#include <cstdint>

#include "casino/screen.h"
#include "casino/wager.h"
#include "door/color_output.h"
#include "door/key_input.h"
#include "runtime/random.h"

namespace casino {
namespace {

struct HighLowColors {
  std::uint8_t question;
  std::uint8_t reveal;
  std::uint8_t number;
};

constexpr HighLowColors kKBytesColors = {12, 14, 14};
constexpr HighLowColors kMinutesColors = {14, 12, 15};

}  // namespace

void PlayHighLow() {
  const CasinoGame game = CasinoGame::kHighLow;
  const HighLowColors& colors =
      CurrentGambleMode == GambleMode::kDownloadKBytes ? kKBytesColors : kMinutesColors;
  const Wager wager = OpenGame(game);

  runtime::SeedRandomFromClock();
  const std::int16_t number1 = static_cast<std::int16_t>(runtime::RandomBelow(50));
  const std::int16_t number2 = static_cast<std::int16_t>(runtime::RandomBelow(10) + 20);

  door::DoorNewLine();
  door::DoorNewLine();
  SetColor(10, 0);
  PrintLn("Number 1 is from [0..50].");
  Print("Number 2 is ");
  Print(IntToStr(number2));
  PrintLn(".");
  door::DoorNewLine();
  SetColor(colors.question, 0);
  Print("Is Number 1 (L)ower or (H)igher than Number 2 : ");

  // Other keys are ignored without a new prompt, and UpCase lets a small h or l count too.
  char answer = 0;
  while (answer != 'H' && answer != 'L') answer = runtime::UpCase(static_cast<char>(door::GetKey()));
  door::DoorNewLine();

  SetColor(colors.reveal, 0);
  Print("The Number was ");
  SetColor(colors.number, 0);
  Print(IntToStr(number1));
  PrintLn(".");

  // Both comparisons are strict, so a tie loses whichever key was pressed: with 23 and 23, neither
  // L nor H wins.
  const bool won = (answer == 'L' && number1 < number2) || (answer == 'H' && number1 > number2);
  CloseGame(game, won ? "You Won!" : "You Lost...", won, wager);
}

}  // namespace casino
