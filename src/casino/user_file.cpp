#include "casino/user_file.h"

#include <algorithm>
#include <span>

#include "casino/call_events.h"
#include "runtime/counted_string.h"
#include "runtime/dos.h"
#include "runtime/halt.h"
#include "runtime/io_result.h"
#include "runtime/std_output.h"

namespace casino {
namespace {

// The error of a read that finds no record, as the search at the start ends.
constexpr int kCallerGoneError = 100;

std::uint32_t WholeRecords(runtime::RecordFile& file) {
  return static_cast<std::uint32_t>(file.FileSize() / kUserRecordSize);
}

bool SameBytes(const UserRecordImage& a, const UserRecordImage& b, std::size_t offset, std::size_t size) {
  return std::equal(a.bytes.begin() + offset, a.bytes.begin() + offset + size, b.bytes.begin() + offset);
}

}  // namespace

std::int32_t FindCaller(runtime::RecordFile& file, std::string_view key, UserRecordImage& record,
                        NameMatch match) {
  const std::uint32_t records = WholeRecords(file);
  std::int32_t loose = kCallerNotFound;
  UserRecordImage loose_record;
  file.Seek(0);
  for (std::uint32_t slot = 0; slot < records; ++slot) {
    const std::span<const std::uint8_t> found = file.ReadInPlace();
    if (found.empty()) break;
    const std::string_view name = UserRecordImage::NameIn(found);
    if (name == key) {
      std::copy(found.begin(), found.end(), record.bytes.begin());
      return static_cast<std::int32_t>(slot);
    }
    if (match == NameMatch::kCaseBlind && loose == kCallerNotFound && runtime::EqualsIgnoringCase(name, key)) {
      loose = static_cast<std::int32_t>(slot);
      std::copy(found.begin(), found.end(), loose_record.bytes.begin());
    }
  }
  if (loose != kCallerNotFound) record = loose_record;
  return loose;
}

UserRecordImage NewCallerRecord(std::string_view name, const JoinBalance& balance) {
  UserRecordImage record;
  record.SetName(name);
  record.SetDownloadK(runtime::Real48::FromInt32(balance.download_k));
  record.SetTimeBank(balance.time_bank);
  return record;
}

std::int32_t JoinCaller(runtime::RecordFile& file, std::string_view key, const JoinBalance& balance,
                        UserRecordImage& record, bool& added, NameMatch match) {
  added = false;
  // Not an upgrade in place: two nodes each holding the shared lock and
  // waiting for the exclusive one would wait for each other for good.
  file.Unlock();
  file.Lock(runtime::LockKind::kExclusive);
  std::int32_t slot = FindCaller(file, key, record, match);
  if (slot == kCallerNotFound && file.FileSize() % kUserRecordSize == 0) {
    slot = static_cast<std::int32_t>(WholeRecords(file));
    record = NewCallerRecord(key, balance);
    file.Seek(static_cast<std::uint32_t>(slot));
    file.Write(record.bytes);
    file.Sync();
    added = true;
  }
  file.Unlock();
  return slot;
}

UserRecordImage WithNetChange(const UserRecordImage& now, const UserRecordImage& start,
                              const UserRecordImage& final) {
  UserRecordImage out = now;
  if (SameBytes(now, start, UserRecordImage::kDownloadKOffset, runtime::Real48::kSize)) {
    out.SetDownloadK(final.DownloadK());
  } else {
    out.SetDownloadK(runtime::Add(now.DownloadK(), runtime::Subtract(final.DownloadK(), start.DownloadK())));
  }
  const auto apply = [&](std::int16_t (UserRecordImage::*get)() const, void (UserRecordImage::*set)(std::int16_t)) {
    if ((now.*get)() == (start.*get)()) {
      (out.*set)((final.*get)());
    } else {
      (out.*set)(HoldIn16Bits(std::int64_t{(now.*get)()} + (final.*get)() - (start.*get)()));
    }
  };
  apply(&UserRecordImage::Downloads, &UserRecordImage::SetDownloads);
  apply(&UserRecordImage::TimeBank, &UserRecordImage::SetTimeBank);
  return out;
}

void SaveCallerRecord(std::string_view path, std::string_view key, std::int32_t slot,
                      const UserRecordImage& start, const UserRecordImage& final, NameMatch match) {
  runtime::RecordFile file;
  file.Assign(path);
  file.Reset(kUserRecordSize, runtime::IoCheck::kUnchecked);
  if (const int error = runtime::TakeIoError(); error != 0) {
    runtime::Diagnose("USER.LST: " + runtime::HostPath(path) + ": " + runtime::LastFailure() +
                      "; the call's results are not saved");
    if (error == platform::kFileNotFound || error == platform::kPathNotFound) NoteEndCause("user file not found");
    runtime::RunError(error);
  }
  file.Lock(runtime::LockKind::kExclusive);
  UserRecordImage now;
  const std::uint32_t records = WholeRecords(file);
  bool found = false;
  if (slot >= 0 && static_cast<std::uint32_t>(slot) < records) {
    file.Seek(static_cast<std::uint32_t>(slot));
    file.Read(now.bytes);
    found = now.Name() == start.Name();
  }
  // The file was packed or rewritten meanwhile: the slot holds someone else.
  if (!found) {
    slot = FindCaller(file, key, now, match);
    if (slot == kCallerNotFound) {
      runtime::Diagnose(std::string(key) + ": no longer in " + runtime::HostPath(path) +
                        "; the call's results are not saved");
      NoteEndCause("no caller record");
      runtime::RunError(kCallerGoneError);
    }
  }
  const UserRecordImage out = WithNetChange(now, start, final);
  file.Seek(static_cast<std::uint32_t>(slot));
  file.Write(out.bytes);
  file.Sync();
  file.Close();
}

}  // namespace casino
