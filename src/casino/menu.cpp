/*
 * Runs the caller's session as a loop of menu screens: each pass redraws the menu, waits for a
 * valid key and calls the chosen game or screen, which returns here when it ends. SelectGambleMode
 * changes the shared CurrentGambleMode, which the menu heading and the games read. The statistics
 * screen only reads UserRecord.
 */
#include "casino/menu.h"

#include "casino/blackjack.h"
#include "casino/config.h"
#include "casino/high_low.h"
#include "casino/number_guess.h"
#include "casino/screen.h"
#include "casino/wager.h"
#include "door/color_output.h"
#include "door/door_state.h"
#include "door/file_display.h"
#include "door/key_input.h"

namespace casino {
namespace {

struct StatisticsRow {
  const char* label;
  runtime::String255 value;
};

}  // namespace

void MainMenu() {
  bool quit = false;
  while (!quit) {
    ClearScreen();
    door::ShowAnsiFile("MENU.DAT");
    door::DoorNewLine();
    SetColor(15, 0);
    PrintLn(CurrentGambleMode == GambleMode::kDownloadKBytes ? "Gamble Mode : Download K-Bytes"
                                                              : "Gamble Mode : Time Bank Minutes");
    door::DoorNewLine();
    SetColor(14, 1);
    Print("Enter Choice : ");
    // SetColor only stores the colours for later Print calls. SelectGambleMode and ShowUserDocs
    // print their prompts without setting a colour first, so they rely on this pair.
    SetColor(13, 0);

    bool chosen = false;
    while (!chosen) {
      // Every key counts as a choice until the default case takes that back, so an unknown key is
      // read again without redrawing the screen.
      chosen = true;
      switch (runtime::UpCase(static_cast<char>(door::GetKey()))) {
        case 'A':
          SelectGambleMode();
          break;
        case 'B':
          PlayBlackJack();
          break;
        case 'C':
          PlayNumberGuess();
          break;
        case 'D':
          PlayHighLow();
          break;
        case 'I':
          ShowUserDocs();
          break;
        case 'P':
          ShowUserStatistics();
          break;
        case 'Q':
          quit = true;
          break;
        default:
          chosen = false;
      }
    }
  }
}

void SelectGambleMode() {
  door::DoorNewLine();
  door::ShowAnsiFile("SELECT.DAT");
  door::DoorNewLine();
  Print("Enter Choice : ");
  // There is no way out without a choice: keys other than 1 and 2 are ignored, and the mode
  // changes only just before returning.
  for (;;) {
    const std::uint8_t key = door::GetKey();
    if (key == '1') {
      CurrentGambleMode = GambleMode::kDownloadKBytes;
      return;
    }
    if (key == '2') {
      CurrentGambleMode = GambleMode::kTimeBankMinutes;
      return;
    }
  }
}

void ShowUserDocs() {
  ClearScreen();
  door::ShowTextFile(11, static_cast<std::uint8_t>(door::PauseMode::kMorePrompt), "UserDocs.TXT");
  PrintLn("");
  Print(Spaces(27));
  Print("Press a Key to Continue");
  door::GetKey();
}

void ShowUserStatistics() {
  ClearScreen();
  door::DoorNewLine();
  SetColor(9, 0);
  Print(Spaces(32));
  PrintLn("User Statistics");
  Print(Spaces(32));
  PrintLn("~~~~~~~~~~~~~~~");

  // The labels are all 12 characters wide, which lines the values up after the 30 blanks; keep a
  // new label to that width.
  const StatisticsRow rows[] = {
      {"User Name : ", runtime::String255(UserRecord.Name())},
      {"Upload K  : ", RealToStr(UserRecord.UploadK())},
      {"Upload #  : ", IntToStr(UserRecord.Uploads())},
      {"Download K: ", RealToStr(UserRecord.DownloadK())},
      {"Download #: ", IntToStr(UserRecord.Downloads())},
      {"Time Bank : ", IntToStr(UserRecord.TimeBank())},
  };
  for (const StatisticsRow& row : rows) {
    SetColor(14, 0);
    Print(Spaces(30));
    Print(row.label);
    SetColor(13, 0);
    PrintLn(row.value);
  }
  door::DoorNewLine();
  // PressAnyKey puts its prompt at row 22, column 33, whatever was printed before, so a longer
  // table could run into it.
  PressAnyKey();
}

void ShowFinalScreen() {
  SetColor(15, 0);
  ClearScreen();
  door::ShowAnsiFile("FINAL.DAT");
  PrintLn("Thanks for playing CASINO-KRO!");
  door::DoorNewLine();
  SetColor(11, 0);
  Print("Now Returning to ");
  SetColor(12, 0);
  Print("KRO!");
  SetColor(11, 0);
  Print(" - ");
  SetColor(14, 0);
  Print(door::DoorState.BbsName);
  SetColor(15, 0);
  door::DoorNewLine();
  door::DoorNewLine();
  PressAnyKey();
  door::DoorNewLine();
}

}  // namespace casino
