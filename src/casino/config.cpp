#include "casino/config.h"

#include "casino/call_events.h"
#include "casino/screen.h"
#include "casino/user_file.h"
#include "door/door_state.h"
#include "door/file_display.h"
#include "door/modem.h"
#include "runtime/dos.h"
#include "runtime/file_name.h"
#include "runtime/halt.h"
#include "runtime/keyboard.h"
#include "runtime/io_result.h"
#include "runtime/std_output.h"
#include "runtime/text_file.h"
#include "runtime/timing.h"

namespace casino {

CasinoConfigRecord CasinoConfig;
UserRecordImage UserRecord;
runtime::RecordFile UserFile;
std::int32_t UserRecordNumber = 0;
std::int16_t KPerDownload = 0;
bool UserRecordLoaded = false;
UserRecordImage StartUserRecord;
std::string CallStartTime;

namespace {

constexpr std::int16_t kDefaultKPerDownload = 100;
// How long the search waits for another program's lock on USER.LST.
constexpr int kStartLockWaitMilliseconds = 10'000;
constexpr const char* kBusyLine = "The casino is busy. Please try again in a few minutes.";

// The wait for the lock at the start ends at once when the call does.
runtime::LockWait StartLockWait() { return {kStartLockWaitMilliseconds, [] { return door::CallOver(); }}; }

// A lock that did not come at the start: a call that ended meanwhile ends
// as it would anywhere (nothing was read, so nothing is written); else the
// caller hears that the casino is busy, and the lock's run-time error ends
// the door.
[[noreturn]] void LockFailed() {
  std::string failure;
  const int error = TakeFailure(failure);
  door::CheckCall();
  runtime::CheckBreak();
  runtime::Diagnose(failure);
  if (error == runtime::kLockViolation) {
    NoteEndCause("user file locked");
    SetColor(15, 0);
    PrintLn(kBusyLine);
  }
  runtime::RunError(error);
}

// The search key: a last name that is a lone full stop leaves the first name
// alone; a key of just a full stop becomes empty.
void ShortenUserName() {
  door::Name35& name = door::DoorState.UserName;
  if (!name.empty() && name.back() == '.') name.Truncate(name.size() >= 2 ? name.size() - 2 : 0);
}

[[noreturn]] void UserFileNotFound(const std::string& why) {
  SetColor(15, 0);
  runtime::Diagnose(std::string(kUserFileName) + ": " + runtime::HostPath(CasinoConfig.UserFilePath.view()) + ": " +
                    why);
  PrintLn("User File not Found!");
  NoteEndCause("user file not found");
  runtime::HaltProgram(runtime::HaltCode::kNormal);
}

void OpenUserFile() {
  // The 79-character limit would cut the name to that of some other file.
  if (CasinoConfig.UserFilePath.size() > runtime::kMaxFileNameLength) {
    UserFileNotFound("name longer than " + std::to_string(runtime::kMaxFileNameLength) + " characters");
  }
  UserFile.Assign(CasinoConfig.UserFilePath.view());
  UserFile.SetLabel(kUserFileName);
  if (CurrentSettings().join) {
    UserFile.ResetCreating(kUserRecordSize, runtime::IoCheck::kUnchecked);
  } else {
    UserFile.Reset(kUserRecordSize, runtime::IoCheck::kUnchecked);
  }
  if (runtime::TakeIoError() != 0) UserFileNotFound(runtime::LastFailure());
}

void FindUserRecord() {
  const std::string_view key = door::DoorState.UserName.view();
  UserFile.Lock(runtime::LockKind::kShared, StartLockWait(), runtime::IoCheck::kUnchecked);
  if (runtime::IoErrorPending()) LockFailed();
  const NameMatch match = CurrentSettings().exact_names ? NameMatch::kExact : NameMatch::kCaseBlind;
  std::int32_t slot = FindCaller(UserFile, key, UserRecord, match);
  bool joined = false;
  if (slot == kCallerNotFound && CurrentSettings().join) {
    slot = JoinCaller(UserFile, key, *CurrentSettings().join, UserRecord, joined, StartLockWait(), match);
    if (runtime::IoErrorPending()) LockFailed();
    if (slot == kCallerNotFound) {
      runtime::Diagnose(std::string(kUserFileName) + ": " + UserFile.HostPath() +
                        ": size is not a whole number of records; no caller added");
    }
  }
  if (slot == kCallerNotFound) {
    runtime::Diagnose(std::string(key) + ": not in " + UserFile.HostPath());
    NoteEndCause("no caller record");
    runtime::RunError(kCallerGoneError);
  }
  UserRecordNumber = slot + 1;
  StartUserRecord = UserRecord;
  CallStartTime = runtime::LocalTimestamp();
  LogCallStart(UserRecord);
  if (joined) LogJoin(UserRecord);
}

}  // namespace

std::int16_t ComputeKPerDownload(const UserRecordImage& record) {
  if (record.Uploads() <= 0 || record.Downloads() <= 0) return kDefaultKPerDownload;
  const runtime::Real48 average =
      runtime::Divide(record.DownloadK(), runtime::Real48::FromInt32(record.Downloads()));
  // The field is 16 bits: an average beyond it is held at its end.
  if (runtime::Compare(average, runtime::Real48::FromInt32(INT16_MAX)) > 0) return INT16_MAX;
  if (runtime::Compare(average, runtime::Real48::FromInt32(INT16_MIN)) < 0) return INT16_MIN;
  return static_cast<std::int16_t>(runtime::RoundToInteger(average));
}

void LoadConfig() {
  runtime::TextFile config_file;
  config_file.Assign(kConfigFileName);
  config_file.SetLabel(kConfigFileName);
  config_file.Reset(runtime::LineEnds::kCrOrLf, runtime::IoCheck::kUnchecked);
  if (runtime::TakeIoError() != 0) {
    runtime::Diagnose(std::string(kConfigFileName) + ": " + runtime::HostPath(kConfigFileName) + ": " +
                      runtime::LastFailure());
    SetColor(15, 0);
    PrintLn(runtime::String255("\"") + kConfigFileName + "\" File not Found!");
    NoteEndCause("no configuration");
    runtime::HaltProgram(runtime::HaltCode::kNormal);
  }
  config_file.ReadLine(CasinoConfig.DropFileDir);
  door::ReadDropFile(CasinoConfig.DropFileDir);

  config_file.ReadLine(CasinoConfig.UserFilePath);
  if (CasinoConfig.UserFilePath.empty() || CasinoConfig.UserFilePath.back() != '\\') {
    CasinoConfig.UserFilePath.Append('\\');
  }
  CasinoConfig.UserFilePath.Append(kUserFileName);

  OpenUserFile();
  UserRecordNumber = 0;

  CasinoConfig.MaxBetK = static_cast<std::int16_t>(config_file.ReadInteger());
  config_file.SkipLine();
  CasinoConfig.MaxBetMinutes = static_cast<std::int16_t>(config_file.ReadInteger());
  config_file.SkipLine();

  ShortenUserName();
  FindUserRecord();
  KPerDownload = ComputeKPerDownload(UserRecord);
  // The save opens the file again by its name: it may be replaced meanwhile.
  UserFile.Close();
  UserRecordLoaded = true;
  config_file.Close();

  door::ShowAnsiFile("OPENING.DAT");
  PressAnyKey();
  SetColor(15, 0);
  CurrentBlink = 0;
}

void ResetConfigState() {
  CasinoConfig = CasinoConfigRecord{};
  UserRecord = UserRecordImage{};
  StartUserRecord = UserRecordImage{};
  UserFile.Abandon();
  UserRecordNumber = 0;
  KPerDownload = 0;
  UserRecordLoaded = false;
  CallStartTime.clear();
}

}  // namespace casino
