// BlackJack: a simplified twenty-one against a dealer who sees the caller's
// hand. Aces count 1, a 10 and an ace dealt first are a natural, five cards
// within 21 win outright, and the dealer wins every tie.
#pragma once

#include <cstdint>

#include "runtime/counted_string.h"

namespace casino {

void PlayBlackJack();

// The hidden-card mark: the light shade block of the PC character set.
inline constexpr char kHiddenCardMark[] = "\xB0 ";

// The hand lines of a turn, the dotted draw line, and the dealer's draw.
struct BlackJackHands {
  std::uint8_t dealer_cards[5] = {};
  std::uint8_t player_cards[5] = {};
  std::uint8_t dealer_count = 2;
  std::uint8_t player_count = 2;
  std::uint8_t dealer_total = 0;
  std::uint8_t player_total = 0;
};

void ShowHands(const BlackJackHands& hands);
void ShowDraw(const runtime::String255& text, std::uint8_t card);
void DealerDraw(BlackJackHands& hands);

}  // namespace casino
