// The first phase of a call: the door's configuration "CASKRO.CFG", the drop
// file, the caller's record in "USER.LST", the caller's average K-bytes per
// download, and the opening screen.
#pragma once

#include <cstdint>
#include <string>

#include "casino/user_record.h"
#include "runtime/counted_string.h"
#include "runtime/record_file.h"

namespace casino {

struct CasinoConfigRecord {
  runtime::String255 DropFileDir;
  runtime::String255 UserFilePath;
  std::int16_t MaxBetK = 0;
  std::int16_t MaxBetMinutes = 0;
};

extern CasinoConfigRecord CasinoConfig;
extern UserRecordImage UserRecord;
extern runtime::RecordFile UserFile;
// Records read by the search; the caller's slot is one less. Wider than the
// 16 bits a record count once had, so a caller beyond record 32767 is still
// written back to the right slot.
extern std::int32_t UserRecordNumber;
extern std::int16_t KPerDownload;
// The caller's record has been found, and is to be written back.
extern bool UserRecordLoaded;
// The caller's record as the search found it, before any game: the save
// writes back the change from it.
extern UserRecordImage StartUserRecord;
// When the record was found, for the journal of saves that cannot be made.
extern std::string CallStartTime;

inline constexpr const char* kConfigFileName = "CASKRO.CFG";
inline constexpr const char* kUserFileName = "USER.LST";

void LoadConfig();

// The average K-bytes per download of a record, as the settlement uses it.
std::int16_t ComputeKPerDownload(const UserRecordImage& record);

void ResetConfigState();

}  // namespace casino
