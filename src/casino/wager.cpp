#include "casino/wager.h"

#include <algorithm>

#include "casino/call_events.h"
#include "casino/config.h"
#include "casino/screen.h"
#include "door/color_output.h"
#include "door/key_input.h"
#include "runtime/numbers.h"
#include "runtime/real48.h"

namespace casino {

GambleMode CurrentGambleMode = GambleMode::kDownloadKBytes;

namespace {

constexpr int kWagerMaxLength = 20;

struct GameTexts {
  const char* title;
  const char* minutes_stake_ending;
  const char* minutes_limit_message;
  std::uint8_t k_entry_color;
  std::uint8_t minutes_entry_color;
  const char* minutes_won_ending;
  const char* minutes_lost_ending;
  std::uint8_t k_outcome_color;
  std::uint8_t minutes_outcome_color;
};

constexpr GameTexts kHighLowTexts = {
    " High / Low - Casino KRO!", " Minutes in the Time Bank to Gamble with.", "Bet Limit Exceeded!", 10, 12,
    " Minutes in the Bank.", " Minutes in the Time Bank.", 15, 11};
constexpr GameTexts kNumberGuessTexts = {
    " Number Guess - Casino KRO!", " Time Bank Minutes to Gamble with.", "Bet Limit Exceeded!", 12, 10,
    " Time Bank Minutes.", " Time Bank Minutes.", 9, 9};
constexpr GameTexts kBlackJackTexts = {
    " BlackJack! - Casino KRO!", " Timebank minutes to Gamble with.", "Exceeds Bet Limit!", 15, 12,
    " Minutes in your TimeBank.", " Minutes in your TimeBank.", 15, 15};

constexpr const char* kKStakeEnding = " K-Bytes Downloaded to Gamble with.";
constexpr const char* kKLimitMessage = "Bet Limit Exceeded!";
constexpr const char* kKResultEnding = " K-Bytes DownLoaded.";

const GameTexts& TextsFor(CasinoGame game) {
  switch (game) {
    case CasinoGame::kHighLow:
      return kHighLowTexts;
    case CasinoGame::kNumberGuess:
      return kNumberGuessTexts;
    case CasinoGame::kBlackJack:
      break;
  }
  return kBlackJackTexts;
}

bool InKBytes() { return CurrentGambleMode == GambleMode::kDownloadKBytes; }

void RecountDownloads() {
  // With no average to divide by, the count stays as it was.
  if (KPerDownload == 0) return;
  const runtime::Real48 count =
      runtime::Divide(UserRecord.DownloadK(), runtime::Real48::FromInt32(KPerDownload));
  if (runtime::Compare(count, runtime::Real48::FromInt32(INT16_MAX)) > 0) {
    UserRecord.SetDownloads(INT16_MAX);
  } else if (runtime::Compare(count, runtime::Real48::FromInt32(INT16_MIN)) < 0) {
    UserRecord.SetDownloads(INT16_MIN);
  } else {
    UserRecord.SetDownloads(static_cast<std::int16_t>(runtime::RoundToInteger(count)));
  }
}

}  // namespace

std::uint8_t OutcomeColor(CasinoGame game) {
  const GameTexts& texts = TextsFor(game);
  return InKBytes() ? texts.k_outcome_color : texts.minutes_outcome_color;
}

void ShowGameHeading(CasinoGame game) {
  ClearScreen();
  SetColor(12, 0);
  Print("             ----");
  SetColor(13, 0);
  Print(TextsFor(game).title);
  SetColor(12, 0);
  PrintLn(" ----");
  door::DoorNewLine();
  door::DoorNewLine();
}

void ShowStake(CasinoGame game) {
  SetColor(14, 0);
  Print("You have ");
  if (InKBytes()) {
    Print(RealToStr(UserRecord.DownloadK()));
    PrintLn(kKStakeEnding);
  } else {
    Print(IntToStr(UserRecord.TimeBank()));
    PrintLn(TextsFor(game).minutes_stake_ending);
  }
  door::DoorNewLine();
  if (InKBytes()) {
    Print("Maximum Bet is ");
    Print(IntToStr(CasinoConfig.MaxBetK));
    PrintLn(" Credits.");
  } else {
    Print("The Maximum Bet is ");
    Print(IntToStr(CasinoConfig.MaxBetMinutes));
    PrintLn(" Minutes.");
  }
}

Wager EnterWager(CasinoGame game) {
  const GameTexts& texts = TextsFor(game);
  const std::uint8_t entry_color = InKBytes() ? texts.k_entry_color : texts.minutes_entry_color;
  const std::int16_t maximum = InKBytes() ? CasinoConfig.MaxBetK : CasinoConfig.MaxBetMinutes;
  for (;;) {
    SetColor(13, 0);
    Print("How much do you want to gamble : ");
    SetColor(entry_color, 0);
    const runtime::String255 line = door::InputLine(kWagerMaxLength);
    std::int32_t amount = 0;
    const bool parsed = runtime::ParseInteger(line.view(), amount) == 0;
    if (!parsed) amount = 0;

    bool accepted = parsed;
    if (!parsed || amount < 0) {
      PrintLn("Invalid Integer!");
      accepted = false;
    }
    if (parsed) {
      const bool above_stake =
          InKBytes() ? runtime::Compare(runtime::Real48::FromInt32(amount), UserRecord.DownloadK()) > 0
                     : amount > UserRecord.TimeBank();
      if (above_stake) {
        PrintLn("You don't have that many!");
        accepted = false;
      }
    }
    if (amount > maximum) {
      PrintLn(InKBytes() ? kKLimitMessage : texts.minutes_limit_message);
      accepted = false;
    }
    if (accepted) return amount;
  }
}

void SettleWager(CasinoGame game, bool won, Wager wager, std::string_view outcome) {
  const GameTexts& texts = TextsFor(game);
  if (InKBytes()) {
    const runtime::Real48 bet = runtime::Real48::FromInt32(wager);
    UserRecord.SetDownloadK(won ? runtime::Subtract(UserRecord.DownloadK(), bet)
                                : runtime::Add(UserRecord.DownloadK(), bet));
    RecountDownloads();
    LogGame(game, wager, outcome, won, UserRecord);
    Print("You now have ");
    Print(RealToStr(UserRecord.DownloadK()));
    PrintLn(kKResultEnding);
  } else {
    const std::int64_t bank = std::int64_t{UserRecord.TimeBank()} + (won ? wager : -std::int64_t{wager});
    UserRecord.SetTimeBank(HoldIn16Bits(bank));
    LogGame(game, wager, outcome, won, UserRecord);
    Print("You now have ");
    Print(IntToStr(UserRecord.TimeBank()));
    PrintLn(won ? texts.minutes_won_ending : texts.minutes_lost_ending);
  }
}

Wager OpenGame(CasinoGame game) {
  ShowGameHeading(game);
  ShowStake(game);
  return EnterWager(game);
}

void CloseGame(CasinoGame game, const char* outcome_message, bool won, Wager wager) {
  SetColor(OutcomeColor(game), 0);
  PrintLn(outcome_message);
  SettleWager(game, won, wager, outcome_message);
  door::DoorNewLine();
  PressAnyKey();
}

}  // namespace casino
