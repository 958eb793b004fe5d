#include "casino/blackjack.h"

#include "casino/screen.h"
#include "casino/wager.h"
#include "door/color_output.h"
#include "door/key_input.h"
#include "runtime/numbers.h"
#include "runtime/random.h"
#include "runtime/timing.h"

namespace casino {
namespace {

constexpr int kMaxCards = 5;
constexpr int kDotPauseMs = 15;

struct BlackJackColors {
  std::uint8_t label;
  std::uint8_t card;
  std::uint8_t hit;
  std::uint8_t draw;
  std::uint8_t value;
};

constexpr BlackJackColors kKBytesColors = {14, 13, 10, 9, 12};
constexpr BlackJackColors kMinutesColors = {10, 11, 14, 15, 14};

const BlackJackColors& Colors() {
  return CurrentGambleMode == GambleMode::kDownloadKBytes ? kKBytesColors : kMinutesColors;
}

enum class Holder { kDealer, kPlayer };

// A 10 is "F"; the caller's aces show as "A", the dealer's as digits.
runtime::String255 HandForm(std::uint8_t card, Holder holder) {
  if (card == 10) return " F ";
  if (card == 1 && holder == Holder::kPlayer) return " A ";
  return runtime::String255(" ") + runtime::FormatInteger(card) + " ";
}

bool IsNatural(const std::uint8_t cards[]) {
  return (cards[0] == 10 && cards[1] == 1) || (cards[0] == 1 && cards[1] == 10);
}

runtime::String255 TotalText(std::uint8_t total, bool own_natural, bool other_natural) {
  if (own_natural && other_natural) return " - - - ";
  if (own_natural) return "BlackJack!";
  return runtime::FormatInteger(total);
}

struct Outcome {
  const char* message;
  bool won;
};

Outcome Decide(const BlackJackHands& hands, bool dealer_natural, bool player_natural) {
  if (hands.player_count == kMaxCards && hands.player_total <= 21) return {"Five-Cards! You Win!", true};
  if (dealer_natural) return {"Dealer BlackJack.", false};
  if (player_natural) return {"BLACKJACK !!!", true};
  if (hands.player_total == hands.dealer_total) return {"Dealer wins on a Tie...", false};
  if (hands.player_total > hands.dealer_total && hands.player_total <= 21) return {"You beat him!", true};
  if (hands.dealer_total > hands.player_total && hands.dealer_total <= 21) return {"You Lost...", false};
  if (hands.dealer_total > 21) {
    return {CurrentGambleMode == GambleMode::kDownloadKBytes ? "Dealer Busts." : "Dealer Busted!", true};
  }
  return {"You Busted!", false};
}

}  // namespace

void ShowHands(const BlackJackHands& hands) {
  const BlackJackColors& colors = Colors();
  SetColor(colors.label, 0);
  Print("Dealer has : ");
  SetColor(colors.card, 0);
  Print(kHiddenCardMark);
  for (int i = 1; i < hands.dealer_count; ++i) Print(HandForm(hands.dealer_cards[i], Holder::kDealer));
  door::DoorNewLine();
  door::DoorNewLine();
  SetColor(colors.label, 0);
  Print("Player has : ");
  SetColor(colors.card, 0);
  for (int i = 0; i < hands.player_count; ++i) Print(HandForm(hands.player_cards[i], Holder::kPlayer));
  door::DoorNewLine();
  door::DoorNewLine();
}

void ShowDraw(const runtime::String255& text, std::uint8_t card) {
  const BlackJackColors& colors = Colors();
  SetColor(colors.draw, 0);
  Print(text);
  runtime::DelayMs(kDotPauseMs);
  Print(".");
  runtime::DelayMs(kDotPauseMs);
  Print(". ");
  SetColor(colors.value, 0);
  PrintLn(runtime::FormatInteger(card));
}

void DealerDraw(BlackJackHands& hands) {
  ++hands.dealer_count;
  door::DoorNewLine();
  const std::uint8_t card = hands.dealer_cards[hands.dealer_count - 1];
  ShowDraw("The Dealer picks.", card);
  hands.dealer_total = static_cast<std::uint8_t>(hands.dealer_total + card);
}

void PlayBlackJack() {
  const CasinoGame game = CasinoGame::kBlackJack;
  const Wager wager = OpenGame(game);
  PressAnyKey();
  ClearScreen();
  door::DoorNewLine();
  door::DoorNewLine();

  runtime::SeedRandomFromClock();
  BlackJackHands hands;
  for (int i = 0; i < kMaxCards; ++i) {
    hands.dealer_cards[i] = static_cast<std::uint8_t>(std::min(runtime::RandomBelow(16) + 1, 10));
    hands.player_cards[i] = static_cast<std::uint8_t>(std::min(runtime::RandomBelow(11) + 1, 10));
  }
  const bool dealer_natural = IsNatural(hands.dealer_cards);
  const bool player_natural = IsNatural(hands.player_cards);
  hands.dealer_total = static_cast<std::uint8_t>(hands.dealer_cards[0] + hands.dealer_cards[1]);
  hands.player_total = static_cast<std::uint8_t>(hands.player_cards[0] + hands.player_cards[1]);

  bool player_stands = false;
  while (hands.player_count != kMaxCards && hands.dealer_count != kMaxCards && hands.dealer_total < 22 &&
         hands.player_total < 22 && !dealer_natural && !player_natural && !player_stands) {
    ShowHands(hands);
    SetColor(Colors().hit, 0);
    Print("Take a Hit [Y/N] : ");
    char answer = 0;
    while (answer != 'Y' && answer != 'N') answer = runtime::UpCase(static_cast<char>(door::GetKey()));
    if (answer == 'Y') {
      ++hands.player_count;
      door::DoorNewLine();
      const std::uint8_t card = hands.player_cards[hands.player_count - 1];
      ShowDraw("You just drew a .", card);
      hands.player_total = static_cast<std::uint8_t>(hands.player_total + card);
    } else {
      player_stands = true;
    }
    if (hands.player_total > hands.dealer_total && hands.player_total < 22) DealerDraw(hands);
  }
  if (!dealer_natural && !player_natural) {
    while (hands.player_total > hands.dealer_total && hands.dealer_count < kMaxCards &&
           hands.player_total < 22 && hands.dealer_total < 21) {
      DealerDraw(hands);
    }
  }

  door::DoorNewLine();
  door::DoorNewLine();
  SetColor(11, 0);
  Print("Dealer Total : ");
  SetColor(9, 0);
  PrintLn(TotalText(hands.dealer_total, dealer_natural, player_natural));
  SetColor(11, 0);
  Print("Player Total : ");
  SetColor(9, 0);
  PrintLn(TotalText(hands.player_total, player_natural, dealer_natural));

  const Outcome outcome = Decide(hands, dealer_natural, player_natural);
  CloseGame(game, outcome.message, outcome.won, wager);
}

}  // namespace casino
