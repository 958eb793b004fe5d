// The program's main body and its end: start-up in a fixed order, the three
// phases of a call, and the exit procedure that reports every end of the
// program and saves the caller's record when the call was cut off.
#pragma once

#include <cstdint>

namespace casino {

// The whole program: the runtime, the door defaults, the call, and every
// end. Returns the process exit status.
int RunCasinoProgram();

[[noreturn]] void CasinoMain();
void CasinoExitProc();
void ReportHaltReason(std::uint8_t code);
void SaveUserRecord();

}  // namespace casino
