#include "odds/rules.h"

#include <cmath>
#include <unordered_map>

namespace odds {
namespace {

// High / Low: Number 1 is 0 to 49, Number 2 is 20 to 29, each equally likely.
constexpr int kNumber1Count = 50;
constexpr int kNumber2Lowest = 20;
constexpr int kNumber2Count = 10;

// BlackJack's cards: a draw below 16 (dealer) or 11 (caller), plus 1, with
// everything above 10 counted as 10.
struct CardChances {
  double of[11] = {};  // of[v] for a card of value v, 1 to 10
};

CardChances Deck(int draws) {
  CardChances deck;
  for (int draw = 0; draw < draws; ++draw) deck.of[std::min(draw + 1, 10)] += 1.0 / draws;
  return deck;
}

const CardChances kDealerDeck = Deck(16);
const CardChances kPlayerDeck = Deck(11);

constexpr int kMaxCards = 5;

bool Natural(int first, int second) { return (first == 10 && second == 1) || (first == 1 && second == 10); }

std::uint16_t Bit(int card) { return static_cast<std::uint16_t>(1u << (card - 1)); }

// The verdict of a round without naturals, in the rules' order.
bool CallerWins(int player_cards, int player_total, int dealer_total) {
  if (player_cards == kMaxCards && player_total <= 21) return true;
  if (player_total == dealer_total) return false;
  if (player_total > dealer_total && player_total <= 21) return true;
  if (dealer_total > player_total && dealer_total <= 21) return false;
  return dealer_total > 21;
}

// Once the caller's turns are over: the dealer draws while he is behind a
// caller not over 21, up to five cards and below 21; the chance of a win.
double WinAfterTurns(int player_total, int player_cards, int dealer_total, int dealer_cards) {
  if (player_total > dealer_total && dealer_cards < kMaxCards && player_total < 22 && dealer_total < 21) {
    double win = 0;
    for (int card = 1; card <= 10; ++card) {
      win += kDealerDeck.of[card] * WinAfterTurns(player_total, player_cards, dealer_total + card, dealer_cards + 1);
    }
    return win;
  }
  return CallerWins(player_cards, player_total, dealer_total) ? 1.0 : 0.0;
}

// The caller's chances at every prompt, playing one strategy: the chance of a
// win summed over the hidden cards still possible, each weighted by how
// likely it is, so that all prompts of one deal compare alike.
class BlackJackSolver {
 public:
  explicit BlackJackSolver(Strategy strategy) : strategy_(strategy) {}

  double Value(const BlackJackView& view) { return Solve(view).value; }
  bool Hits(const BlackJackView& view) { return Solve(view).hits; }

 private:
  struct Choice {
    double value = 0;
    bool hits = false;
  };

  static std::uint32_t Key(const BlackJackView& v) {
    return static_cast<std::uint32_t>(v.player_total) | static_cast<std::uint32_t>(v.player_cards) << 5 |
           static_cast<std::uint32_t>(v.dealer_shown_total) << 8 | static_cast<std::uint32_t>(v.dealer_cards) << 14 |
           static_cast<std::uint32_t>(v.hidden_first) << 17;
  }

  Choice Solve(const BlackJackView& view) {
    const std::uint32_t key = Key(view);
    if (const auto found = memo_.find(key); found != memo_.end()) return found->second;
    Choice choice;
    if (strategy_ == Strategy::kCareful) {
      const double hit = Hit(view);
      const double stand = Stand(view);
      choice.hits = hit > stand;
      choice.value = choice.hits ? hit : stand;
    } else {
      choice.hits = view.player_total < kNaiveStandsAt;
      choice.value = choice.hits ? Hit(view) : Stand(view);
    }
    memo_.emplace(key, choice);
    return choice;
  }

  double Stand(const BlackJackView& view) {
    double win = 0;
    for (int first = 1; first <= 10; ++first) {
      if ((view.hidden_first & Bit(first)) == 0) continue;
      win += kDealerDeck.of[first] *
             WinAfterTurns(view.player_total, view.player_cards, first + view.dealer_shown_total, view.dealer_cards);
    }
    return win;
  }

  double Hit(const BlackJackView& view) {
    double win = 0;
    for (int card = 1; card <= 10; ++card) {
      const int total = view.player_total + card;
      const int cards = view.player_cards + 1;
      // The dealer draws in this turn only while behind a caller below 22.
      std::uint16_t draws = 0;
      std::uint16_t stays = 0;
      for (int first = 1; first <= 10; ++first) {
        if ((view.hidden_first & Bit(first)) == 0) continue;
        (total > first + view.dealer_shown_total && total < 22 ? draws : stays) |= Bit(first);
      }
      double after = 0;
      if (stays != 0) {
        if (cards != kMaxCards && total < 22) {
          after += Value({total, cards, view.dealer_shown_total, view.dealer_cards, stays});
        } else {
          for (int first = 1; first <= 10; ++first) {
            if ((stays & Bit(first)) == 0) continue;
            after += kDealerDeck.of[first] *
                     WinAfterTurns(total, cards, first + view.dealer_shown_total, view.dealer_cards);
          }
        }
      }
      if (draws != 0) {
        for (int drawn = 1; drawn <= 10; ++drawn) {
          const int shown = view.dealer_shown_total + drawn;
          const int dealer_cards = view.dealer_cards + 1;
          std::uint16_t next = 0;
          for (int first = 1; first <= 10; ++first) {
            if ((draws & Bit(first)) == 0) continue;
            if (cards != kMaxCards && dealer_cards != kMaxCards && first + shown < 22) {
              next |= Bit(first);
            } else {
              after += kDealerDeck.of[first] * kDealerDeck.of[drawn] *
                       WinAfterTurns(total, cards, first + shown, dealer_cards);
            }
          }
          if (next != 0) after += kDealerDeck.of[drawn] * Value({total, cards, shown, dealer_cards, next});
        }
      }
      win += kPlayerDeck.of[card] * after;
    }
    return win;
  }

  Strategy strategy_;
  std::unordered_map<std::uint32_t, Choice> memo_;
};

BlackJackSolver& Solver(Strategy strategy) {
  static BlackJackSolver careful(Strategy::kCareful);
  static BlackJackSolver naive(Strategy::kNaive);
  return strategy == Strategy::kCareful ? careful : naive;
}

double ExactHighLow(Strategy strategy) {
  int won = 0;
  for (int number2 = kNumber2Lowest; number2 < kNumber2Lowest + kNumber2Count; ++number2) {
    const char answer = HighLowAnswer(strategy, number2);
    for (int number1 = 0; number1 < kNumber1Count; ++number1) {
      if ((answer == 'L' && number1 < number2) || (answer == 'H' && number1 > number2)) ++won;
    }
  }
  return static_cast<double>(won) / (kNumber1Count * kNumber2Count);
}

double ExactNumberGuess(Strategy strategy) {
  if (strategy == Strategy::kNaive) {
    // Each guess hits with 1 chance in 501, whatever the hidden number.
    return 1.0 - std::pow(static_cast<double>(kScreenHighest) / (kScreenHighest + 1), kGuesses);
  }
  int found = 0;
  for (int target = 0; target <= kHighestTarget; ++target) {
    int lowest = 0;
    int highest = kHighestTarget;
    for (int guess_count = 0; guess_count < kGuesses; ++guess_count) {
      const int guess = HalvingGuess(lowest, highest);
      if (guess == target) {
        ++found;
        break;
      }
      if (guess > target) {
        highest = guess - 1;
      } else {
        lowest = guess + 1;
      }
    }
  }
  return static_cast<double>(found) / (kHighestTarget + 1);
}

double ExactBlackJack(Strategy strategy) {
  BlackJackSolver& solver = Solver(strategy);
  double win = 0;
  for (int second = 1; second <= 10; ++second) {
    for (int player1 = 1; player1 <= 10; ++player1) {
      for (int player2 = 1; player2 <= 10; ++player2) {
        const double deal = kDealerDeck.of[second] * kPlayerDeck.of[player1] * kPlayerDeck.of[player2];
        const bool player_natural = Natural(player1, player2);
        // A dealer's natural wins before anything else; a caller's then wins
        // without a turn.
        const std::uint16_t hidden = FirstPromptHidden(second);
        for (int first = 1; first <= 10; ++first) {
          if ((hidden & Bit(first)) != 0 && player_natural) win += deal * kDealerDeck.of[first];
        }
        if (!player_natural) win += deal * solver.Value({player1 + player2, 2, second, 2, hidden});
      }
    }
  }
  return win;
}

}  // namespace

std::string ModeTitle(GambleMode mode) { return mode == GambleMode::kDownloadKBytes ? "K-bytes" : "minutes"; }

std::string_view GameTitle(CasinoGame game) {
  switch (game) {
    case CasinoGame::kHighLow:
      return "High / Low";
    case CasinoGame::kNumberGuess:
      return "Number Guess";
    case CasinoGame::kBlackJack:
      break;
  }
  return "BlackJack";
}

std::string_view StrategyName(Strategy strategy) { return strategy == Strategy::kCareful ? "careful" : "naive"; }

std::string_view StrategyDescription(CasinoGame game, Strategy strategy) {
  const bool careful = strategy == Strategy::kCareful;
  switch (game) {
    case CasinoGame::kHighLow:
      return careful ? "answers H to 20..24 and L to 25..29, the likelier side" : "always answers H";
    case CasinoGame::kNumberGuess:
      return careful ? "halves 0..499 with every reply" : "guesses at random in 0..500, ignoring the replies";
    case CasinoGame::kBlackJack:
      break;
  }
  return careful ? "hits when that wins more often, from its hand, the dealer's shown cards and draws"
                 : "hits below 17, as a casino's dealer does";
}

char HighLowAnswer(Strategy strategy, int number2) {
  if (strategy == Strategy::kNaive) return 'H';
  // Of the 50 values of Number 1, number2 are lower and 49 - number2 higher.
  return kNumber1Count - 1 - number2 > number2 ? 'H' : 'L';
}

int HalvingGuess(int lowest, int highest) { return lowest + (highest - lowest) / 2; }

std::uint16_t FirstPromptHidden(int dealer_second_card) {
  std::uint16_t hidden = 0;
  for (int first = 1; first <= 10; ++first) {
    if (!Natural(first, dealer_second_card)) hidden |= Bit(first);
  }
  return hidden;
}

std::uint16_t HiddenAfterTurn(std::uint16_t hidden, int dealer_shown_before, int player_total, bool dealer_drew,
                              int dealer_shown_after) {
  std::uint16_t still = 0;
  for (int first = 1; first <= 10; ++first) {
    if ((hidden & Bit(first)) == 0) continue;
    const bool would_draw = player_total > first + dealer_shown_before && player_total < 22;
    if (would_draw == dealer_drew && first + dealer_shown_after < 22) still |= Bit(first);
  }
  return still;
}

bool BlackJackHits(Strategy strategy, const BlackJackView& view) { return Solver(strategy).Hits(view); }

double ExactWinShare(CasinoGame game, Strategy strategy) {
  switch (game) {
    case CasinoGame::kHighLow:
      return ExactHighLow(strategy);
    case CasinoGame::kNumberGuess:
      return ExactNumberGuess(strategy);
    case CasinoGame::kBlackJack:
      break;
  }
  return ExactBlackJack(strategy);
}

}  // namespace odds
