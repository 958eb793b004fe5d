// What the casino tells the sysop's call log: the call's start, a caller
// joining the user file, every settled game, and the end.
#pragma once

#include <cstdint>
#include <string_view>

#include "casino/user_record.h"
#include "casino/wager.h"

namespace casino {

// The names the log gives: "high-low", "number-guess", "blackjack"; "k",
// "minutes". Readers of the log match on these.
std::string_view GameLogName(CasinoGame game);
std::string_view ModeLogName(GambleMode mode);

void LogJoin(const UserRecordImage& record);
void LogCallStart(const UserRecordImage& record);
void LogGame(CasinoGame game, Wager stake, std::string_view outcome, bool won, const UserRecordImage& record);
// Why the call is about to end, where the halt code alone does not say
// ("user file not found"): the end line gives it as its reason.
void NoteEndCause(std::string_view cause);
// status is the exit status; error tells a run-time error from a halt.
// Start and final records count only once the caller was found.
void LogCallEnd(int status, bool error, bool saved, bool caller_found, const UserRecordImage& start,
                const UserRecordImage& final);

}  // namespace casino
