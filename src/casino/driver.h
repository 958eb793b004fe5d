// The program's main body and its end: start-up in a fixed order, the three
// phases of a call, and the exit procedure that reports every end of the
// program and saves the caller's record when the call was cut off.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "door/door_state.h"

namespace casino {

// What a caller unknown to the user file starts with, when the sysop lets
// such callers join.
struct JoinBalance {
  std::int32_t download_k = 0;
  std::int16_t time_bank = 0;
};

// The one settings record of a run, read from the command line and the
// environment at start.
struct ProgramSettings {
  door::DoorSettings door;
  std::string door_directory;  // entered first; empty: stay
  std::optional<JoinBalance> join;
  std::string log_file;  // empty: no call log
  std::int64_t process_id = 0;  // with the start time, the call log's id of the call
  // The caller's name must match a record's exactly, letter case included.
  bool exact_names = false;
  // Standard input may serve as the local keyboard; main hands this to the
  // console.
  bool local_keys = true;
  std::string journal_file;  // empty: USER.LST.pending beside the user file
};

// The whole program: the runtime, the door defaults, the call, and every
// end. Returns the process exit status.
int RunCasinoProgram(const ProgramSettings& settings = {});
const ProgramSettings& CurrentSettings();

[[noreturn]] void CasinoMain();
void CasinoExitProc();
void ReportHaltReason(std::uint8_t code);
// The reason the termination report gives for a halt code; null for none.
const char* HaltReasonText(std::uint8_t code);
void SaveUserRecord();

}  // namespace casino
