// The journal of saves that could not be made: "USER.LST.pending" beside
// the user file, or where the sysop says. When a call's record cannot be
// written back (the lock never comes free, the file or the caller is gone,
// the disk fails), the call's change is appended to it as one line; the
// next save by any node, holding the user file's exclusive lock, applies
// every entry to the record as it is then and removes the journal once all
// are applied. With no failure there is no journal.
//
// Each entry is applied exactly once, whoever applies it and wherever a
// node dies. Appends need no lock of the user file and never race the
// applier: the applier changes an entry only in place and removes the
// journal only under the journal's own lock (see runtime/line_journal.h).
// Appliers take turns on the user file's exclusive lock. An entry goes
// through three states, written over its first bytes:
//
//   pending   nothing of it is in the user file;
//   applying  the record it makes is named in the entry, and is being
//             written (or was written, with an fsync that failed);
//   applied   it is in the user file.
//
// Before the record is written the entry is marked applying with the
// three fields the record will hold, and flushed; after the record is
// written and flushed, applied. A node killed in between leaves an entry
// applying: the next applier finds the record holding exactly the fields
// named (the write was made: it marks the entry applied) or not (it was
// not: it applies the entry afresh). Whoever writes the user file applies
// the journal first, so between two appliers no journal-aware writer can
// change a record behind an applying entry.
//
// A line: STATE CHECK TIME node=N caller="NAME" slot=S k=FROM>TO
// downloads=FROM>TO minutes=FROM>TO sum=HASH, with STATE "pending ",
// "applying" or "applied " (8 bytes), CHECK the fields an applying entry
// writes (22 bytes, dashes until then), k the DownloadK tallies as the
// file's 6 bytes in hexadecimal, and sum a hash of what follows CHECK, so
// that an entry cut short by a failed append is never read as whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "casino/user_record.h"
#include "runtime/line_journal.h"
#include "runtime/record_file.h"

namespace casino {

// One call's change to its caller's record: the three fields the games
// move (DownloadK, Downloads, TimeBank), as they were and as they are to be.
struct RecordChange {
  std::string caller;  // the record's name
  std::int32_t slot = 0;  // where it was; when another holds it, the name is searched for
  std::string started;  // the call's start, as runtime::LocalTimestamp gives it
  int node = 0;  // 0: none
  UserRecordImage from;
  UserRecordImage to;
};

enum class EntryState { kPending, kApplying, kApplied };
// The state's word as the journal writes it, without its padding.
std::string_view EntryStateName(EntryState state);

struct JournalEntry {
  EntryState state = EntryState::kPending;
  RecordChange change;
  // For kApplying: the record's three fields once the entry is written.
  UserRecordImage check;
  std::uint64_t offset = 0;  // of the line in the journal
  std::string body;  // the line after STATE and CHECK, which never changes
};

// The journal of the user file: given, when the sysop names one, else
// beside the file as the host finds it.
std::string JournalPathFor(const runtime::RecordFile& users, std::string_view given);

// The line of an entry; written is the record as written when the entry is
// one whose write may not have reached the disk (kApplying), else null.
std::string JournalLine(const RecordChange& change, const UserRecordImage* written);
// The entries of a journal's bytes, in order; lines that are no whole entry
// go to unreadable.
std::vector<JournalEntry> ParseJournal(std::string_view bytes, std::vector<std::string>& unreadable);

// The three fields, as the file holds them.
bool SameFields(const UserRecordImage& a, const UserRecordImage& b);

// What names an entry: its line after STATE and CHECK, without the sum.
std::string JournalBody(const RecordChange& change);

// An entry that stays in the journal, and why.
struct LeftEntry {
  JournalEntry entry;
  int error = 0;        // the run-time error its save would have ended with
  std::string problem;  // one line for the sysop
};

struct JournalApply {
  int error = 0;         // the journal could not be opened or read: none was applied
  int applied = 0;       // entries applied now
  std::vector<LeftEntry> left;
  int unreadable = 0;
  // Lines for the sysop about the journal itself.
  std::vector<std::string> problems;
  // Bodies of the entries done by now, whoever applied them.
  std::vector<std::string> done;

  bool Done(std::string_view body) const;
  const LeftEntry* Left(std::string_view body) const;
};

// Applies every pending entry of the journal to users, which is open and
// held under the exclusive lock; marks each applied and removes the journal
// when all are. Never ends the program for an I/O failure: each goes into
// problems, and the entry stays for the next save.
JournalApply ApplyJournal(runtime::RecordFile& users, runtime::LineJournal& journal);

}  // namespace casino
