// The caller's record in "USER.LST": the search by name, the record a caller
// the file does not know joins with, and the save at the end of the call,
// which applies the call's net change to what the file holds by then. Every
// search holds a shared lock on the file, every write an exclusive one, so
// nodes sharing the file never read a half-written record or write over
// each other's games.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "casino/driver.h"
#include "casino/user_record.h"
#include "runtime/record_file.h"

namespace casino {

inline constexpr std::int32_t kCallerNotFound = -1;

// How a caller's name is matched with a record's.
enum class NameMatch {
  kCaseBlind,  // the exact name first, else one that differs only in letter case
  kExact,      // letter case too: boards that keep "Ann Smith" and "ann smith" apart
};

// The caller named key in the open file: the first record named so exactly,
// else (case-blind) the first whose name differs from it only in letter
// case. Leaves the record in record; kCallerNotFound when none matches. A
// partial record at the end is no record.
std::int32_t FindCaller(runtime::RecordFile& file, std::string_view key, UserRecordImage& record,
                        NameMatch match = NameMatch::kCaseBlind);

// A new caller's record: the name and the two balances, every other byte 0.
UserRecordImage NewCallerRecord(std::string_view name, const JoinBalance& balance);

// Adds the caller at the end of the open file under an exclusive lock,
// unless another node added the same caller meanwhile. Returns the slot,
// or kCallerNotFound when the file's size is not a whole number of records,
// which would leave the new record out of step.
// added tells whether this call added the record.
std::int32_t JoinCaller(runtime::RecordFile& file, std::string_view key, const JoinBalance& balance,
                        UserRecordImage& record, bool& added, NameMatch match = NameMatch::kCaseBlind);

// What goes back to the file: the record as it is now, with the change this
// call made from start to final to DownloadK, Downloads and TimeBank. A
// field nobody else changed takes the final value itself.
UserRecordImage WithNetChange(const UserRecordImage& now, const UserRecordImage& start,
                              const UserRecordImage& final);

// Writes the call's record back to the file at path: the slot where it was
// found, or wherever the search finds the caller now. A file gone is run-time
// error 2, a caller gone 100; then nothing is written.
void SaveCallerRecord(std::string_view path, std::string_view key, std::int32_t slot,
                      const UserRecordImage& start, const UserRecordImage& final,
                      NameMatch match = NameMatch::kCaseBlind);

}  // namespace casino
