#include "casino/config.h"

#include <algorithm>

#include "casino/screen.h"
#include "door/door_state.h"
#include "door/file_display.h"
#include "runtime/halt.h"
#include "runtime/io_result.h"
#include "runtime/text_file.h"

namespace casino {

CasinoConfigRecord CasinoConfig;
UserRecordImage UserRecord;
runtime::RecordFile UserFile;
std::int32_t UserRecordNumber = 0;
std::int16_t KPerDownload = 0;
bool UserRecordLoaded = false;

namespace {

constexpr std::int16_t kDefaultKPerDownload = 100;

// The search key: a last name that is a lone full stop leaves the first name
// alone; a key of just a full stop becomes empty.
void ShortenUserName() {
  door::Name35& name = door::DoorState.UserName;
  if (!name.empty() && name.back() == '.') name.Truncate(name.size() >= 2 ? name.size() - 2 : 0);
}

void FindUserRecord() {
  UserRecordNumber = 0;
  std::span<const std::uint8_t> record;
  do {
    record = UserFile.ReadInPlace();
    ++UserRecordNumber;
  } while (UserRecordImage::NameIn(record) != door::DoorState.UserName.view());
  std::copy(record.begin(), record.end(), UserRecord.bytes.begin());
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
  config_file.Reset(runtime::LineEnds::kCrOrLf, runtime::IoCheck::kUnchecked);
  if (runtime::TakeIoError() != 0) {
    SetColor(15, 0);
    PrintLn(runtime::String255("\"") + kConfigFileName + "\" File not Found!");
    runtime::HaltProgram(runtime::HaltCode::kNormal);
  }
  config_file.ReadLine(CasinoConfig.DropFileDir);
  door::ReadDropFile(CasinoConfig.DropFileDir);

  config_file.ReadLine(CasinoConfig.UserFilePath);
  if (CasinoConfig.UserFilePath.empty() || CasinoConfig.UserFilePath.back() != '\\') {
    CasinoConfig.UserFilePath.Append('\\');
  }
  CasinoConfig.UserFilePath.Append(kUserFileName);

  UserFile.Assign(CasinoConfig.UserFilePath.view());
  UserFile.Reset(kUserRecordSize, runtime::IoCheck::kUnchecked);
  if (runtime::TakeIoError() != 0) {
    SetColor(15, 0);
    PrintLn("User File not Found!");
    runtime::HaltProgram(runtime::HaltCode::kNormal);
  }
  UserRecordNumber = 0;

  CasinoConfig.MaxBetK = static_cast<std::int16_t>(config_file.ReadInteger());
  config_file.SkipLine();
  CasinoConfig.MaxBetMinutes = static_cast<std::int16_t>(config_file.ReadInteger());
  config_file.SkipLine();

  ShortenUserName();
  FindUserRecord();
  KPerDownload = ComputeKPerDownload(UserRecord);
  UserFile.Seek(static_cast<std::uint32_t>(UserRecordNumber - 1));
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
  UserFile.Abandon();
  UserRecordNumber = 0;
  KPerDownload = 0;
  UserRecordLoaded = false;
}

}  // namespace casino
