#include "casino/user_file.h"

#include <algorithm>
#include <span>

#include "casino/call_events.h"
#include "casino/config.h"
#include "casino/save_journal.h"
#include "runtime/counted_string.h"
#include "runtime/dos.h"
#include "runtime/halt.h"
#include "runtime/io_result.h"
#include "runtime/std_output.h"

namespace casino {
namespace {


bool SameBytes(const UserRecordImage& a, const UserRecordImage& b, std::size_t offset, std::size_t size) {
  return std::equal(a.bytes.begin() + offset, a.bytes.begin() + offset + size, b.bytes.begin() + offset);
}

// A save that cannot be made ends here: the change goes into the journal
// (unless it is there already), one line says what failed and where the
// call's results went, and the run-time error ends the program.
// The entry goes in while users is still held: a record written as the
// entry names must not be changed by another node before the entry is
// there for it to apply first. Then the lock goes, before the report.
[[noreturn]] void SaveFailed(int error, const std::string& failure, const RecordChange& change,
                             const UserRecordImage* written, runtime::RecordFile& users,
                             runtime::LineJournal& journal, bool journaled) {
  std::string why;
  const bool kept = journaled || journal.Append(JournalLine(change, written), why) == runtime::kNoError;
  users.Abandon();
  if (kept) {
    runtime::Diagnose(failure + "; the call's results are kept in " + journal.HostPath());
  } else {
    runtime::Diagnose(failure + "; the call's results are not saved (" + journal.HostPath() + ": " + why + ")");
  }
  runtime::RunError(error);
}

}  // namespace

std::int32_t FindCaller(runtime::RecordFile& file, std::string_view key, UserRecordImage& record,
                        NameMatch match, runtime::IoCheck check) {
  const std::uint64_t size = file.FileSize(check);
  if (runtime::IoErrorPending()) return kCallerNotFound;
  const auto records = static_cast<std::uint32_t>(size / kUserRecordSize);
  std::int32_t loose = kCallerNotFound;
  UserRecordImage loose_record;
  file.Seek(0, check);
  for (std::uint32_t slot = 0; slot < records;) {
    const std::span<const std::uint8_t> block = file.ReadManyInPlace(records - slot, check);
    if (block.empty()) return kCallerNotFound;
    for (std::size_t at = 0; at < block.size(); at += kUserRecordSize, ++slot) {
      const std::span<const std::uint8_t> found = block.subspan(at, kUserRecordSize);
      const std::string_view name = UserRecordImage::NameIn(found);
      // Either way of matching needs the key's length: most records end here.
      if (name.size() != key.size()) continue;
      if (name == key) {
        std::copy(found.begin(), found.end(), record.bytes.begin());
        return static_cast<std::int32_t>(slot);
      }
      if (match == NameMatch::kCaseBlind && loose == kCallerNotFound && runtime::EqualsIgnoringCase(name, key)) {
        loose = static_cast<std::int32_t>(slot);
        std::copy(found.begin(), found.end(), loose_record.bytes.begin());
      }
    }
  }
  if (loose != kCallerNotFound) record = loose_record;
  return loose;
}

std::int32_t FindCallerNear(runtime::RecordFile& file, std::int32_t slot, std::string_view name,
                            std::string_view key, UserRecordImage& record, NameMatch match) {
  const std::uint64_t size = file.FileSize(runtime::IoCheck::kUnchecked);
  if (runtime::IoErrorPending()) return kCallerNotFound;
  if (slot >= 0 && static_cast<std::uint64_t>(slot + 1) * kUserRecordSize <= size) {
    file.Seek(static_cast<std::uint32_t>(slot), runtime::IoCheck::kUnchecked);
    file.Read(record.bytes, runtime::IoCheck::kUnchecked);
    if (runtime::IoErrorPending()) return kCallerNotFound;
    if (record.Name() == name) return slot;
  }
  // The file was packed or rewritten meanwhile: the slot holds someone else.
  return FindCaller(file, key, record, match, runtime::IoCheck::kUnchecked);
}

int TakeFailure(std::string& failure, const runtime::RecordFile* file) {
  failure = runtime::IoFailure();
  if (failure.empty() && file != nullptr && runtime::IoErrorPending()) {
    failure = file->HostPath() + ": " + runtime::LastFailure();
  }
  return runtime::TakeIoError();
}

UserRecordImage NewCallerRecord(std::string_view name, const JoinBalance& balance) {
  UserRecordImage record;
  record.SetName(name);
  record.SetDownloadK(runtime::Real48::FromInt32(balance.download_k));
  record.SetTimeBank(balance.time_bank);
  return record;
}

std::int32_t JoinCaller(runtime::RecordFile& file, std::string_view key, const JoinBalance& balance,
                        UserRecordImage& record, bool& added, const runtime::LockWait& wait, NameMatch match) {
  added = false;
  // Not an upgrade in place: two nodes each holding the shared lock and
  // waiting for the exclusive one would wait for each other for good.
  file.Unlock();
  file.Lock(runtime::LockKind::kExclusive, wait, runtime::IoCheck::kUnchecked);
  if (runtime::IoErrorPending()) return kCallerNotFound;
  std::int32_t slot = FindCaller(file, key, record, match);
  const std::uint64_t size = file.FileSize();
  if (slot == kCallerNotFound && size % kUserRecordSize == 0) {
    slot = static_cast<std::int32_t>(size / kUserRecordSize);
    record = NewCallerRecord(key, balance);
    file.Seek(static_cast<std::uint32_t>(slot));
    file.Write(record.bytes, runtime::IoCheck::kUnchecked);
    file.Sync(runtime::IoCheck::kUnchecked);
    if (runtime::IoErrorPending()) {
      // All or nothing: the file is cut back to its old length before the
      // lock goes, so no node ever sees part of a record at its end.
      std::string failure;
      const int error = TakeFailure(failure);
      file.Truncate(size, runtime::IoCheck::kUnchecked);
      file.Sync(runtime::IoCheck::kUnchecked);
      std::string cut_failure;
      const bool cut = TakeFailure(cut_failure) == 0;
      file.Unlock(runtime::IoCheck::kUnchecked);
      runtime::TakeIoError();
      runtime::Diagnose(failure + "; no caller added, " +
                        (cut ? "the file is as it was" : "and it could not be cut back to " + std::to_string(size) +
                                                             " bytes (" + cut_failure + ")"));
      runtime::RunError(error);
    }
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

RecordWrite WriteCallerRecord(runtime::RecordFile& file, std::uint32_t slot, const UserRecordImage& old,
                              const UserRecordImage& out) {
  RecordWrite write;
  write.held = out;
  file.Seek(slot, runtime::IoCheck::kUnchecked);
  file.Write(out.bytes, runtime::IoCheck::kUnchecked);
  if (runtime::IoErrorPending()) {
    write.error = TakeFailure(write.failure, &file);
    write.held = old;
    write.result = RecordWrite::Result::kAsItWas;
    const std::size_t put = file.BytesWritten();
    if (put == 0) return write;
    // Cut short, and the rest failed: the old bytes, read under this same
    // lock, go back over the new ones.
    file.Seek(slot, runtime::IoCheck::kUnchecked);
    file.Write(old.bytes, runtime::IoCheck::kUnchecked);
    file.Sync(runtime::IoCheck::kUnchecked);
    const bool put_back = runtime::TakeIoError() == 0;
    const std::size_t back = file.BytesWritten();
    if (!put_back && back < put) {
      std::copy(out.bytes.begin() + static_cast<std::ptrdiff_t>(back),
                out.bytes.begin() + static_cast<std::ptrdiff_t>(put),
                write.held.bytes.begin() + static_cast<std::ptrdiff_t>(back));
      write.result = RecordWrite::Result::kTorn;
    }
    return write;
  }
  file.Sync(runtime::IoCheck::kUnchecked);
  if (runtime::IoErrorPending()) {
    write.error = TakeFailure(write.failure, &file);
    write.result = RecordWrite::Result::kNotOnDisk;
  }
  return write;
}

void SaveCallerRecord(std::string_view path, std::string_view key, std::int32_t slot,
                      const UserRecordImage& start, const UserRecordImage& final, const SaveJournal& place,
                      NameMatch match) {
  // The caller's last screen and the sysop's report are out before any wait.
  runtime::FlushOutput();
  const RecordChange change{std::string(start.Name()), slot, place.started, place.node, start, final};
  runtime::RecordFile file;
  file.Assign(path);
  file.SetLabel(kUserFileName);
  file.Reset(kUserRecordSize, runtime::IoCheck::kUnchecked);
  runtime::LineJournal journal(JournalPathFor(file, place.path));
  std::string failure;
  if (const int error = runtime::TakeIoError(); error != 0) {
    if (error == runtime::kFileNotFound || error == runtime::kPathNotFound) NoteEndCause("user file not found");
    SaveFailed(error, std::string(kUserFileName) + ": " + file.HostPath() + ": " + runtime::LastFailure(), change,
               nullptr, file, journal, false);
  }

  file.Lock(runtime::LockKind::kExclusive, {}, runtime::IoCheck::kUnchecked);
  bool journaled = false;
  if (runtime::TakeIoError() != 0) {
    // Not free at once: the change goes into the journal before the wait,
    // so a node killed while it waits has lost nothing. Signals do not cut
    // the wait short: they are why this save runs.
    std::string why;
    journaled = journal.Append(JournalLine(change, nullptr), why) == runtime::kNoError;
    file.Lock(runtime::LockKind::kExclusive, {kSaveLockWaitMilliseconds, {}}, runtime::IoCheck::kUnchecked);
    if (const int error = TakeFailure(failure); error != 0) {
      SaveFailed(error, failure, change, nullptr, file, journal, journaled);
    }
  }

  // Saves that could not be made before, this call's own among them when
  // it went into the journal; a failed append may have left it there too.
  const JournalApply applied = ApplyJournal(file, journal);
  const std::string body = JournalBody(change);
  if (journaled && applied.error != 0) {
    SaveFailed(applied.error, applied.problems.front(), change, nullptr, file, journal, true);
  }
  for (const std::string& problem : applied.problems) runtime::Diagnose(problem);
  for (const LeftEntry& left : applied.left) {
    if (left.entry.body != body) runtime::Diagnose(left.problem + "; that call's results stay in " + journal.HostPath());
  }
  if (const LeftEntry* mine = applied.Left(body)) {
    SaveFailed(mine->error, mine->problem, change, nullptr, file, journal, true);
  }
  // Applied now or by another node; a journal gone means another node
  // applied every entry in it.
  if (!applied.Done(body) && !journaled) {
    UserRecordImage now;
    slot = FindCallerNear(file, slot, start.Name(), key, now, match);
    if (const int error = TakeFailure(failure); error != 0) {
      SaveFailed(error, failure, change, nullptr, file, journal, false);
    }
    if (slot == kCallerNotFound) {
      NoteEndCause("no caller record");
      SaveFailed(kCallerGoneError, std::string(key) + ": no longer in " + file.HostPath(), change, nullptr, file,
                 journal, false);
    }
    const UserRecordImage out = WithNetChange(now, start, final);
    const RecordWrite write = WriteCallerRecord(file, static_cast<std::uint32_t>(slot), now, out);
    if (write.result != RecordWrite::Result::kWritten) {
      // What the journal must still do: from what the record holds to what
      // it should; a record that may not be on disk is named as written.
      RecordChange rest = change;
      rest.slot = slot;
      if (write.result == RecordWrite::Result::kTorn) {
        rest.from = write.held;
        rest.to = out;
      }
      SaveFailed(write.error, write.failure + "; " + write.StateText(), rest,
                 write.result == RecordWrite::Result::kNotOnDisk ? &out : nullptr, file, journal, false);
    }
  }
  file.Close(runtime::IoCheck::kUnchecked);
  if (const int error = TakeFailure(failure); error != 0) {
    // After a good flush the record is on the disk, whatever close says.
    runtime::Diagnose(failure + "; the record is saved");
    runtime::RunError(error);
  }
}

}  // namespace casino
