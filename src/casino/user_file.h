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
#include "runtime/io_result.h"
#include "runtime/record_file.h"

namespace casino {

inline constexpr std::int32_t kCallerNotFound = -1;
// The run-time error of a caller not in the user file, at the start or at a
// save: that of a read past the last record.
inline constexpr int kCallerGoneError = runtime::kDiskReadError;

// How a caller's name is matched with a record's.
enum class NameMatch {
  kCaseBlind,  // the exact name first, else one that differs only in letter case
  kExact,      // letter case too: boards that keep "Ann Smith" and "ann smith" apart
};

// The caller named key in the open file: the first record named so exactly,
// else (case-blind) the first whose name differs from it only in letter
// case. Leaves the record in record; kCallerNotFound when none matches. A
// partial record at the end is no record. Unchecked, a failure leaves
// kCallerNotFound and its error pending.
std::int32_t FindCaller(runtime::RecordFile& file, std::string_view key, UserRecordImage& record,
                        NameMatch match = NameMatch::kCaseBlind,
                        runtime::IoCheck check = runtime::IoCheck::kChecked);

// The caller's record looked for first in slot, where it was: the record
// there when it is named name, else the caller named key as FindCaller finds
// them. Unchecked: a failure leaves kCallerNotFound and its error pending.
std::int32_t FindCallerNear(runtime::RecordFile& file, std::int32_t slot, std::string_view name,
                            std::string_view key, UserRecordImage& record, NameMatch match);

// The pending failure's words, and the error taken (0 when none). A file
// opened without a label gives none of its own: then its path and the
// host's words.
int TakeFailure(std::string& failure, const runtime::RecordFile* file = nullptr);

// A new caller's record: the name and the two balances, every other byte 0.
UserRecordImage NewCallerRecord(std::string_view name, const JoinBalance& balance);

// Adds the caller at the end of the open file under an exclusive lock
// (waited for as wait says), unless another node added the same caller
// meanwhile. Returns the slot, or kCallerNotFound when the file's size is
// not a whole number of records, which would leave the new record out of
// step, or when the lock did not come (its error is left pending). A
// failed append is cut back, so the file keeps its old length, and ends
// with a run-time error. added tells whether this call added the record.
std::int32_t JoinCaller(runtime::RecordFile& file, std::string_view key, const JoinBalance& balance,
                        UserRecordImage& record, bool& added, const runtime::LockWait& wait,
                        NameMatch match = NameMatch::kCaseBlind);

// What goes back to the file: the record as it is now, with the change this
// call made from start to final to DownloadK, Downloads and TimeBank. A
// field nobody else changed takes the final value itself.
UserRecordImage WithNetChange(const UserRecordImage& now, const UserRecordImage& start,
                              const UserRecordImage& final);

// How a write of one record ended. A write cut short, whose rest failed,
// has the old bytes put back; held is what the slot holds then, as far as
// the host said.
struct RecordWrite {
  enum class Result {
    kWritten,   // and flushed to the disk
    kNotOnDisk,  // written, but the flush failed: it may not be on the disk
    kAsItWas,   // nothing of it, or all of it put back
    kTorn,      // part new, part old: the put-back failed too
  };
  Result result = Result::kWritten;
  UserRecordImage held;
  std::string failure;  // what failed, for the sysop
  int error = 0;        // the run-time error it is
  // The words for the record's state: "the record is as it was".
  std::string StateText() const;
};

// Writes out over old at slot of the open file, which the caller holds
// under the exclusive lock, and flushes it.
RecordWrite WriteCallerRecord(runtime::RecordFile& file, std::uint32_t slot, const UserRecordImage& old,
                              const UserRecordImage& out);

// Where a save that cannot be made puts the call's change, and what names it.
struct SaveJournal {
  std::string path;  // empty: beside the user file
  std::string started;
  int node = 0;
};

// Writes the call's record back to the file at path: the slot where it was
// found, or wherever the search finds the caller now, after applying what
// the journal holds. The output is flushed first, and the lock waited for
// kSaveLockWaitMilliseconds, whatever signals come; when it is not free at
// once the call's change goes to the journal first, so a node killed during
// the wait loses nothing. A save that cannot be made (the file or the
// caller gone: run-time error 2 or 100; the lock: 33; the disk: 101) ends
// with one line on standard error saying where the call's results went.
void SaveCallerRecord(std::string_view path, std::string_view key, std::int32_t slot,
                      const UserRecordImage& start, const UserRecordImage& final, const SaveJournal& journal,
                      NameMatch match = NameMatch::kCaseBlind);

// Long enough for a board's SIGHUP, SIGTERM 5 seconds on and SIGKILL 5
// seconds after that to find the call's change in the file or the journal.
inline constexpr int kSaveLockWaitMilliseconds = 15'000;

}  // namespace casino
