#include "support/casino_script.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace testing_support {
namespace {

constexpr const char* kPressAnyKey = "Press Any Key";
constexpr const char* kBetPrompt = "How much do you want to gamble : ";
constexpr const char* kKResultEnding = " K-Bytes DownLoaded.";

// The whole number that text (colours taken out) starts with.
std::int32_t LeadingNumber(std::string_view text) {
  const std::string plain = StripAnsi(text);
  char* end = nullptr;
  const long value = std::strtol(plain.c_str(), &end, 10);
  if (end == plain.c_str()) throw std::runtime_error("no number in \"" + Printable(plain) + "\"");
  return static_cast<std::int32_t>(value);
}

std::int32_t ReadStakeAndBet(ScriptedCaller& caller, int bet) {
  caller.ReadUntil("You have ");
  const std::int32_t stake = LeadingNumber(caller.ReadUntil(" "));
  caller.ReadUntil(kBetPrompt);
  caller.Send(std::to_string(bet) + "\r");
  return stake;
}

// Reads on from just after "You now have " through the closing key prompt.
void ReadResultLine(ScriptedCaller& caller, int bet, GameResult& game) {
  std::string line = StripAnsi(caller.ReadUntil("\r\n"));
  line.resize(line.size() - 2);
  game.result = LeadingNumber(line);
  game.result_line = "You now have " + line;
  game.k_bytes = line.ends_with(kKResultEnding);
  // A K-byte win takes the bet off what the caller has downloaded; minutes
  // won go into the time bank.
  game.won = game.k_bytes ? game.result < game.stake : game.result > game.stake;
  EXPECT_EQ(std::abs(game.result - game.stake), bet) << game.result_line << " after a stake of " << game.stake;
  caller.ReadUntil(kPressAnyKey);
}

// The outcome line, which ends where the result line starts.
std::string OutcomeBeforeResult(const std::string& through_result) {
  std::string text = StripAnsi(through_result);
  text.resize(text.size() - std::string_view("You now have ").size());
  if (text.ends_with("\r\n")) text.resize(text.size() - 2);
  const std::size_t line_start = text.rfind("\r\n");
  return line_start == std::string::npos ? text : text.substr(line_start + 2);
}

}  // namespace

std::string StripAnsi(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < text.size() && !(text[end] >= '@' && text[end] <= '~')) ++end;
      i = end;
      continue;
    }
    plain.push_back(text[i]);
  }
  return plain;
}

std::string ReadMenu(ScriptedCaller& caller) {
  caller.ReadUntil("Gamble Mode : ");
  std::string mode = StripAnsi(caller.ReadUntil("\r\n"));
  mode.resize(mode.size() - 2);
  caller.ReadUntil("Enter Choice : ");
  return "Gamble Mode : " + mode;
}

GameResult PlayOneGame(ScriptedCaller& caller) {
  caller.ReadUntil("Press Any Key");
  caller.Send(" ");
  ReadMenu(caller);
  const GameResult game = PlayHighLow(caller, 150);
  caller.Send(" ");
  ReadMenu(caller);
  return game;
}

GameResult PlayHighLow(ScriptedCaller& caller, int bet) {
  GameResult game;
  caller.Send("d");
  game.stake = ReadStakeAndBet(caller, bet);
  caller.ReadUntil("Number 2 is ");
  const std::int32_t number2 = LeadingNumber(caller.ReadUntil("."));
  caller.ReadUntil("(L)ower or (H)igher than Number 2 : ");
  const char answer = number2 < 25 ? 'H' : 'L';
  caller.Send(std::string(1, static_cast<char>(answer + ('a' - 'A'))));
  caller.ReadUntil("The Number was ");
  const std::int32_t number1 = LeadingNumber(caller.ReadUntil("."));
  EXPECT_GE(number1, 0);
  EXPECT_LE(number1, 50);
  std::string through;
  const bool said_won = caller.ReadUntilAny({"You Won!", "You Lost..."}, &through) == 0;
  game.outcome = said_won ? "You Won!" : "You Lost...";
  caller.ReadUntil("You now have ");
  ReadResultLine(caller, bet, game);
  const bool right = answer == 'H' ? number1 > number2 : number1 < number2;
  EXPECT_EQ(said_won, right) << "Number 1 " << number1 << ", Number 2 " << number2 << ", answered " << answer;
  EXPECT_EQ(game.won, said_won) << game.result_line;
  return game;
}

GameResult PlayNumberGuess(ScriptedCaller& caller, int bet) {
  GameResult game;
  caller.Send("C");
  game.stake = ReadStakeAndBet(caller, bet);
  int low = 0;
  int high = 500;
  bool found = false;
  for (int guesses = 0; guesses < 8 && !found; ++guesses) {
    caller.ReadUntil("Enter Selection : ");
    const int guess = (low + high) / 2;
    caller.Send(std::to_string(guess) + "\r");
    // The guess is echoed as typed, and Enter ends the line.
    const std::string echo =
        StripAnsi(caller.ReadUntil("\r\n")).substr(0, std::to_string(guess).size() + 2);
    EXPECT_EQ(echo, std::to_string(guess) + "\r\n");
    switch (caller.ReadUntilAny({"Your Guess was Too High!", "Your Guess was Too Low!", "You Got it!"})) {
      case 0:
        high = guess - 1;
        break;
      case 1:
        low = guess + 1;
        break;
      default:
        found = true;
    }
    EXPECT_LE(low, high) << "the answers leave no number after guessing " << guess;
  }
  std::string through;
  const bool said_won = caller.ReadUntilAny({"You Won!", "You Lost..."}, &through) == 0;
  game.outcome = said_won ? "You Won!" : "You Lost...";
  EXPECT_EQ(said_won, found);
  // After eight answers the game is over; no ninth guess is asked for.
  EXPECT_EQ(StripAnsi(through).find("Enter Selection"), std::string::npos);
  caller.ReadUntil("You now have ");
  ReadResultLine(caller, bet, game);
  EXPECT_EQ(game.won, said_won) << game.result_line;
  return game;
}

GameResult PlayBlackJack(ScriptedCaller& caller, int bet) {
  GameResult game;
  caller.Send("b");
  game.stake = ReadStakeAndBet(caller, bet);
  caller.ReadUntil(kPressAnyKey);
  caller.Send(" ");
  bool first_turn = true;
  while (caller.ReadUntilAny({"Take a Hit [Y/N] : ", "Dealer Total : "}) == 0) {
    caller.Send(first_turn ? "y" : "N");
    first_turn = false;
  }
  caller.ReadUntil("Player Total : ");
  std::string through;
  caller.ReadUntilAny({"You now have "}, &through);
  game.outcome = OutcomeBeforeResult(through);
  ReadResultLine(caller, bet, game);
  return game;
}

}  // namespace testing_support
