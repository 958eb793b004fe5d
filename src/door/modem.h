// The caller's line and the call watchdog. The watchdog runs before every
// byte sent and in every key wait, and ends the call when the carrier is
// gone (1), the call's minutes are used up (2) or a key wait has been idle
// for the inactivity limit (3).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace door {

// Opens the port the drop file named and sets up its character set (which
// may ask the caller's terminal); on failure writes one line naming the
// link and the reason and halts with code 1.
void OpenLink();
// Closes the line, restoring what the door changed on it.
void CloseLink();
// What the caller's line is ("telnet", "pty"...), or "local" with none open.
std::string_view LinkKind();

// Bytes for the caller, in the call's character set (see line_charset.h).
void ComSend(std::uint8_t c);
// Sends bytes as ComSend would one by one; returns how many the line took
// before the carrier was lost.
std::size_t ComSendBytes(std::string_view bytes);
// The caller's keys, as PC bytes.
bool ComDataReady();
std::uint8_t ComReceive();
bool CarrierDetect();

// The watchdog. Also notices a hangup signal, in local mode too, so the
// caller's record is still saved when the session is torn down.
void CheckCall();
// The part of the watchdog that runs before every byte sent: the call is
// already known to be lost (the line found its carrier gone, or a hangup
// signal came). Costs no system call; the clock and the line itself are
// looked at by CheckCall, once per text written.
bool CallKnownLost();
// The call is over for any reason a wait should end for: a hangup or
// termination signal, the console's break, or the caller's carrier gone
// (the line is looked at, as CheckCall does). Halts nothing itself.
bool CallOver();
void TickMinute();

// Milliseconds until the clock's next minute, so waits wake in time to count
// it; 0 when its minute is already not the one the watchdog last counted.
int MillisecondsToNextMinute();

}  // namespace door
