#include "casino/driver.h"

#include "casino/call_events.h"
#include "casino/config.h"
#include "casino/menu.h"
#include "casino/screen.h"
#include "casino/user_file.h"
#include "casino/wager.h"
#include "door/call_log.h"
#include "door/door_state.h"
#include "runtime/dos.h"
#include "runtime/halt.h"
#include "runtime/io_result.h"
#include "runtime/numbers.h"
#include "runtime/random.h"
#include "runtime/std_output.h"

namespace casino {
namespace {

runtime::ExitProcedure SavedExitProc = nullptr;
bool FirstExitCall = true;
ProgramSettings settings;
// For the call log's end line: whether the report was of a run-time error,
// and whether the record went back to the file.
bool EndedByRunError = false;
bool RecordSaved = false;

// What the program holds when it is loaded, before any of it runs.
void LoadProgramImage() {
  SavedExitProc = nullptr;
  FirstExitCall = true;
  EndedByRunError = false;
  RecordSaved = false;
  CurrentGambleMode = GambleMode::kDownloadKBytes;
  CurrentForeground = CurrentBackground = CurrentBlink = 0;
  ResetConfigState();
}

void StartProgram() {
  door::DoorInit();
  CasinoMain();
}

// The door directory of the command line: where CASKRO.CFG and the screens are.
void EnterDoorDirectory() {
  const std::string& directory = settings.door_directory;
  if (directory.empty()) return;
  runtime::ChangeDir(directory, runtime::NameRules::kHost, runtime::IoCheck::kUnchecked);
  if (runtime::TakeIoError() != 0) {
    runtime::Diagnose(directory + ": " + runtime::LastFailure());
    runtime::WriteLnStdOut("Cannot change to directory " + directory + "! Aborting...");
    runtime::HaltProgram(runtime::HaltCode::kBadDirectory);
  }
}

}  // namespace

int RunCasinoProgram(const ProgramSettings& program_settings) {
  settings = program_settings;
  door::SetDoorSettings(settings.door);
  LoadProgramImage();
  door::OpenCallLog(settings.log_file, settings.process_id);
  const int status = runtime::RunProgram(StartProgram);
  // A run-time error inside the exit procedure leaves its address set.
  const bool error = EndedByRunError || runtime::ErrorAddr.has_value();
  // The slot is known once the caller's record was found or added.
  LogCallEnd(status, error, RecordSaved, UserRecordNumber > 0, StartUserRecord, UserRecord);
  door::CloseCallLog();
  return status;
}

const ProgramSettings& CurrentSettings() { return settings; }

void CasinoMain() {
  runtime::SeedRandomFromClock();
  CurrentGambleMode = GambleMode::kDownloadKBytes;
  SavedExitProc = runtime::ExitProc;
  CasinoExitProc();
  EnterDoorDirectory();
  LoadConfig();
  MainMenu();
  ShowFinalScreen();
  SaveUserRecord();
  runtime::HaltProgram(runtime::HaltCode::kNormal);
}

void CasinoExitProc() {
  if (FirstExitCall) {
    runtime::ExitProc = CasinoExitProc;
    FirstExitCall = false;
    return;
  }
  runtime::ExitProc = SavedExitProc;
  EndedByRunError = runtime::ErrorAddr.has_value();
  runtime::WriteLnStdOut("Program terminated");
  const auto code = static_cast<std::int16_t>(runtime::ExitCode);
  if (!runtime::ErrorAddr) {
    runtime::WriteLnStdOut("Halt code = " + runtime::FormatInteger(code));
    ReportHaltReason(static_cast<std::uint8_t>(runtime::ExitCode & 0xFF));
  } else {
    runtime::WriteLnStdOut("Run-time error occurred");
    runtime::WriteLnStdOut("Exitcode = " + runtime::FormatInteger(code));
    runtime::WriteLnStdOut("Address of error:");
    runtime::WriteLnStdOut("  Segment: " + runtime::FormatInteger(runtime::ErrorAddr->segment));
    runtime::WriteLnStdOut("  Offset:  " + runtime::FormatInteger(runtime::ErrorAddr->offset));
  }
  runtime::ErrorAddr.reset();
}

const char* HaltReasonText(std::uint8_t code) {
  switch (static_cast<runtime::HaltCode>(code)) {
    case runtime::HaltCode::kNormal:
      return "Normal Termination";
    case runtime::HaltCode::kCarrierLost:
      return "Carrier LOST!";
    case runtime::HaltCode::kTimeLimit:
    case runtime::HaltCode::kInactivity:
      return "Time Limit Exceeded / User Inactivity";
    default:
      return nullptr;
  }
}

void ReportHaltReason(std::uint8_t code) {
  if (const char* reason = HaltReasonText(code)) runtime::WriteLnStdOut(reason);
  // A caller cut off keeps what was won, and so does an idle one, like one
  // whose time ran out.
  const auto halt = static_cast<runtime::HaltCode>(code);
  if (halt == runtime::HaltCode::kCarrierLost || halt == runtime::HaltCode::kTimeLimit ||
      halt == runtime::HaltCode::kInactivity) {
    SaveUserRecord();
  }
}

void SaveUserRecord() {
  // Cut off before the record was found: there is nothing to write back.
  if (!UserRecordLoaded) return;
  UserRecordLoaded = false;
  SaveCallerRecord(CasinoConfig.UserFilePath.view(), door::DoorState.UserName.view(), UserRecordNumber - 1,
                   StartUserRecord, UserRecord, {settings.journal_file, CallStartTime, door::CallNode()},
                   settings.exact_names ? NameMatch::kExact : NameMatch::kCaseBlind);
  RecordSaved = true;
}

}  // namespace casino
