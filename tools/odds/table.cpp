#include "odds/table.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

#include "casino/driver.h"
#include "casino/user_file.h"
#include "door/modem.h"
#include "platform/null_platform.h"
#include "platform/services.h"

namespace odds {

void Tally::Add(bool round_won, int stake, double gain) {
  ++rounds;
  if (round_won) ++won;
  staked += stake;
  caller_gain += gain;
}

void Tally::Add(const Tally& other) {
  rounds += other.rounds;
  won += other.won;
  staked += other.staked;
  caller_gain += other.caller_gain;
}

namespace {

constexpr const char* kNode = "C:\\NODE";
constexpr const char* kCallerName = "ODDS CALLER";

// The prompts the caller answers; each is the last thing on the screen
// while the program waits for a key.
constexpr std::string_view kMenuPrompt = "Enter Choice : ";
constexpr std::string_view kBetPrompt = "How much do you want to gamble : ";
constexpr std::string_view kAnyKey = "Press Any Key";
constexpr std::string_view kHighLowPrompt = "Is Number 1 (L)ower or (H)igher than Number 2 : ";
constexpr std::string_view kGuessPrompt = "Enter Selection : ";
constexpr std::string_view kHitPrompt = "Take a Hit [Y/N] : ";

constexpr std::string_view kWinLines[] = {"You Won!",      "Five-Cards! You Win!", "BLACKJACK !!!",
                                          "You beat him!", "Dealer Busts.",        "Dealer Busted!"};
constexpr std::string_view kLossLines[] = {"You Lost...", "Dealer BlackJack.", "Dealer wins on a Tie...",
                                           "You Busted!"};

// Draws for the games' seeds, as the host's random source would give them,
// but the same for the same seed.
class SeededRandom : public platform::RandomSource {
 public:
  explicit SeededRandom(std::seed_seq& seeds) : engine_(seeds) {}
  std::uint64_t Seed() override { return engine_(); }

 private:
  std::mt19937_64 engine_;
};

// The screen without its escape sequences (cursor moves, clears, colours).
std::string PlainText(std::string_view screen) {
  std::string text;
  text.reserve(screen.size());
  for (std::size_t i = 0; i < screen.size(); ++i) {
    if (screen[i] == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
      i += 2;
      while (i < screen.size() && !(screen[i] >= '@' && screen[i] <= '~')) ++i;
      continue;
    }
    text.push_back(screen[i]);
  }
  return text;
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The line that ends in CR LF right before position at.
std::string_view LineBefore(std::string_view text, std::size_t at) {
  if (at == std::string_view::npos || at < 2 || text.substr(at - 2, 2) != "\r\n") return {};
  const std::size_t end = at - 2;
  const std::size_t newline = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
  const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
  return text.substr(start, end - start);
}

// The whole number right after lead, which the screen shows once.
bool NumberAfter(std::string_view text, std::string_view lead, double& number) {
  const std::size_t at = text.find(lead);
  if (at == std::string_view::npos) return false;
  const char* begin = text.data() + at + lead.size();
  long long value = 0;
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
  if (error != std::errc() || end == begin) return false;
  number = static_cast<double>(value);
  return true;
}

// The card values of a hand line, from lead up to the next line end: "F" is
// 10, "A" an ace, the hidden-card mark is left out.
bool ReadHand(std::string_view text, std::string_view lead, int& total, int& count) {
  std::size_t at = text.find(lead);
  if (at == std::string_view::npos) return false;
  at += lead.size();
  const std::size_t end = text.find('\r', at);
  const std::string_view hand = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
  total = 0;
  count = 0;
  for (std::size_t i = 0; i < hand.size(); ++i) {
    const char c = hand[i];
    int value = 0;
    if (c == 'F') {
      value = 10;
    } else if (c == 'A') {
      value = 1;
    } else if (c >= '1' && c <= '9') {
      value = c - '0';
    } else {
      continue;
    }
    total += value;
    ++count;
  }
  return count > 0;
}

// The caller: reads what the program showed since the last keys and types
// the answer to the prompt it ends with.
class Caller {
 public:
  Caller(const TableSetup& setup, Tally& tally, std::seed_seq& seeds)
      : setup_(setup), tally_(tally), guesses_(seeds) {}

  void StartCall(std::int64_t rounds) {
    rounds_left_ = rounds;
    balance_ = kStake;  // until the first stake line says
  }
  std::int64_t rounds_left() const { return rounds_left_; }

  // The keys for the screen, or nothing when it ends at no known prompt.
  std::string Answer(std::string_view text) {
    if (text.ends_with(kMenuPrompt)) return AtMenu(text);
    if (text.ends_with(kBetPrompt)) return Bet(text);
    if (text.ends_with(kAnyKey)) return AnyKey(text);
    if (text.ends_with(kHighLowPrompt)) return HighLow(text);
    if (text.ends_with(kGuessPrompt)) return Guess(text);
    if (text.ends_with(kHitPrompt)) return Hit(text);
    return "";
  }

 private:
  std::string AtMenu(std::string_view text) {
    // The mode selection ends with the same prompt as the menu.
    if (!Contains(text, "Gamble Mode : ")) return setup_.mode == GambleMode::kDownloadKBytes ? "1" : "2";
    const bool in_k = Contains(text, "Gamble Mode : Download K-Bytes");
    if (in_k != (setup_.mode == GambleMode::kDownloadKBytes)) return "A";
    if (rounds_left_ == 0 || !RoomToBet()) return "Q";
    switch (setup_.game) {
      case CasinoGame::kHighLow:
        return "D";
      case CasinoGame::kNumberGuess:
        return "C";
      case CasinoGame::kBlackJack:
        break;
    }
    return "B";
  }

  std::string Bet(std::string_view text) {
    // A refused bet prints its reason before the prompt comes again.
    for (const std::string_view refusal :
         {"Invalid Integer!", "You don't have that many!", "Exceeds Bet Limit!", "Bet Limit Exceeded!"}) {
      if (Contains(text, refusal)) return "";
    }
    if (!NumberAfter(text, "You have ", balance_)) return "";
    lowest_ = 0;
    highest_ = kHighestTarget;
    dealt_ = false;
    return std::to_string(kStake) + "\r";
  }

  std::string AnyKey(std::string_view text) {
    double after = 0;
    if (NumberAfter(text, "You now have ", after)) {
      // The outcome is the line before the result line.
      const std::string_view outcome = LineBefore(text, text.find("You now have "));
      const bool won = std::find(std::begin(kWinLines), std::end(kWinLines), outcome) != std::end(kWinLines);
      const bool lost = std::find(std::begin(kLossLines), std::end(kLossLines), outcome) != std::end(kLossLines);
      if (won == lost) return "";
      const double gain = setup_.mode == GambleMode::kDownloadKBytes ? balance_ - after : after - balance_;
      tally_.Add(won, kStake, gain);
      balance_ = after;
      --rounds_left_;
    }
    return " ";
  }

  std::string HighLow(std::string_view text) {
    double number2 = 0;
    if (!NumberAfter(text, "Number 2 is ", number2)) return "";
    return std::string(1, HighLowAnswer(setup_.strategy, static_cast<int>(number2)));
  }

  std::string Guess(std::string_view text) {
    if (Contains(text, "Too High!")) highest_ = last_guess_ - 1;
    if (Contains(text, "Too Low!")) lowest_ = last_guess_ + 1;
    if (setup_.strategy == Strategy::kCareful) {
      last_guess_ = HalvingGuess(lowest_, highest_);
    } else {
      last_guess_ = std::uniform_int_distribution<int>(0, kScreenHighest)(guesses_);
    }
    return std::to_string(last_guess_) + "\r";
  }

  std::string Hit(std::string_view text) {
    BlackJackView now;
    if (!ReadHand(text, "Dealer has : ", now.dealer_shown_total, now.dealer_cards) ||
        !ReadHand(text, "Player has : ", now.player_total, now.player_cards)) {
      return "";
    }
    ++now.dealer_cards;  // the hidden one
    if (!dealt_) {
      now.hidden_first = FirstPromptHidden(now.dealer_shown_total);
      dealt_ = true;
    } else {
      now.hidden_first = HiddenAfterTurn(view_.hidden_first, view_.dealer_shown_total, now.player_total,
                                         now.dealer_cards > view_.dealer_cards, now.dealer_shown_total);
    }
    view_ = now;
    return BlackJackHits(setup_.strategy, view_) ? "Y" : "N";
  }

  // The bet may not exceed the stake, and a time bank near the end of its
  // 16 bits would stop moving: such a caller leaves, and the next call
  // starts afresh.
  bool RoomToBet() const {
    if (setup_.mode == GambleMode::kDownloadKBytes) return balance_ >= kStake;
    return balance_ >= kStake && balance_ + kStake <= INT16_MAX;
  }

  const TableSetup& setup_;
  Tally& tally_;
  std::int64_t rounds_left_ = 0;
  double balance_ = 0;
  int lowest_ = 0;
  int highest_ = kHighestTarget;
  int last_guess_ = 0;
  std::mt19937_64 guesses_;
  bool dealt_ = false;
  BlackJackView view_;
};

// The console the caller sits at, in local mode the program's only screen
// and keyboard: it keeps what was shown since the last keys, and when the
// program looks for a key and none waits, the caller reads that and types.
class CallerConsole : public platform::Console {
 public:
  explicit CallerConsole(Caller& caller) : caller_(caller) {}

  bool KeyPressed() override {
    if (next_key_ < keys_.size()) return true;
    keys_ = caller_.Answer(screen_);
    next_key_ = 0;
    if (keys_.empty()) return false;
    last_screen_.swap(screen_);
    screen_.clear();
    return true;
  }
  std::uint8_t ReadKey() override { return static_cast<std::uint8_t>(keys_[next_key_++]); }
  // Once the caller has no answer, no key will come: the program ends.
  bool InputEnded() override { return !KeyPressed(); }

  platform::DosError Write(std::span<const std::uint8_t> bytes) override { return Keep(bytes); }
  platform::DosError WriteLocalCopy(std::span<const std::uint8_t> bytes) override { return Keep(bytes); }
  platform::DosError Flush() override { return platform::kNoError; }
  void WriteDiagnostic(std::string_view line) override { screen_.append("\n[stderr] ").append(line); }
  bool BreakPending() override { return false; }
  bool HangupPending() override { return false; }

  // What was on the screen when the caller stopped answering.
  std::string Unanswered() const { return screen_.empty() ? last_screen_ : screen_; }

 private:
  platform::DosError Keep(std::span<const std::uint8_t> bytes) {
    screen_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return platform::kNoError;
  }

  Caller& caller_;
  std::string screen_;
  std::string last_screen_;
  std::string keys_;
  std::size_t next_key_ = 0;
};

void WriteNode(platform::NullFileSystem& files) {
  const std::string node = kNode;
  files.AddDirectory(node);
  files.ChangeDirectory(node);
  const std::string max_bet = std::to_string(kStake);
  files.AddFile(node + "\\CASKRO.CFG", node + "\r\n" + node + "\r\n" + max_bet + "\r\n" + max_bet + "\r\n");
  // A local call: no line, no time limit. Without ANSI graphics the screen
  // carries no colours, which the caller need not read.
  files.AddFile(node + "\\DORINFO1.DEF",
                "Odds BBS\r\nSam\r\nSysop\r\nCOM0\r\n38400\r\n0\r\nODDS\r\nCALLER\r\nNowhere\r\n0\r\n50\r\n60\r\n");
  const casino::UserRecordImage record =
      casino::NewCallerRecord(kCallerName, casino::JoinBalance{kStartDownloadK, kStartTimeBank});
  files.AddFile(node + "\\USER.LST", std::string(record.bytes.begin(), record.bytes.end()));
  files.AddFile(node + "\\OPENING.DAT", "<opening>\r\n");
  files.AddFile(node + "\\MENU.DAT", "<menu>\r\n");
  files.AddFile(node + "\\SELECT.DAT", "<select>\r\n");
  files.AddFile(node + "\\FINAL.DAT", "<final>\r\n");
  files.AddFile(node + "\\UserDocs.TXT", "<docs>\r\n");
}

}  // namespace

Tally PlayRounds(const TableSetup& setup) {
  // Each game, mode and strategy draws apart from the others, so that the
  // rows of a table are independent samples.
  const auto seed_part = [&](int shift) { return static_cast<std::uint32_t>(setup.seed >> shift); };
  std::seed_seq door_seeds{seed_part(0), seed_part(32), static_cast<std::uint32_t>(setup.game),
                           static_cast<std::uint32_t>(setup.mode), static_cast<std::uint32_t>(setup.strategy)};
  std::seed_seq caller_seeds{seed_part(0), seed_part(32), static_cast<std::uint32_t>(setup.game),
                             static_cast<std::uint32_t>(setup.mode), static_cast<std::uint32_t>(setup.strategy), 1u};
  Tally tally;
  Caller caller(setup, tally, caller_seeds);
  platform::NullClock clock;
  CallerConsole console(caller);
  platform::NullFileSystem files;
  // Every key is answered at once, so the program never waits but to learn
  // that no key will come.
  platform::NullWaiter waiter;
  SeededRandom random(door_seeds);

  platform::Services services;
  services.console = &console;
  services.clock = &clock;
  services.files = &files;
  services.waiter = &waiter;
  services.random = &random;
  const platform::Services previous = platform::Platform();
  platform::InstallServices(services);

  std::int64_t left = setup.rounds;
  std::string failure;
  while (left > 0 && failure.empty()) {
    WriteNode(files);
    caller.StartCall(left);
    const int status = casino::RunCasinoProgram();
    door::CloseLink();
    if (status != 0 || caller.rounds_left() == left) {
      failure = "the door ended with status " + std::to_string(status) + " after " +
                std::to_string(left - caller.rounds_left()) + " rounds of a call; the screen was:\n" +
                PlainText(console.Unanswered());
    }
    left = caller.rounds_left();
  }
  platform::InstallServices(previous);
  if (!failure.empty()) throw std::runtime_error(failure);
  return tally;
}

}  // namespace odds
