// The main menu, the gamble-mode choice, and the information screens: the
// instructions, the caller's statistics and the farewell screen.
#pragma once

namespace casino {

// Returns when the caller presses Q.
void MainMenu();
void SelectGambleMode();
void ShowUserDocs();
void ShowUserStatistics();
void ShowFinalScreen();

}  // namespace casino
