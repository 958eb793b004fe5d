/*
 * Turns changes to caller records into checksummed one-line entries, reads them back and applies
 * them to the user file. JournalLine writes the format that ParseEntry reads; beneath it Unquote,
 * Key and Word share a cursor that each moves past what it read. ApplyJournal parses the whole
 * journal, then for each open entry finds the record, marks the entry applying, writes the record
 * and marks the entry applied. That order lets a later run tell from the entry and the record
 * whether a write was made.
 */
#include "casino/save_journal.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

#include "casino/user_file.h"
#include "door/call_log.h"
#include "runtime/dos.h"
#include "runtime/io_result.h"
#include "runtime/numbers.h"

namespace casino {
namespace {

constexpr std::string_view kPending = "pending ";
constexpr std::string_view kApplying = "applying";
constexpr std::string_view kApplied = "applied ";
// The state words are padded to this one size so that a new state overwrites the old in place and
// the rest of the line stays put.
constexpr std::size_t kStateSize = 8;
constexpr std::size_t kCheckSize = 22;  // 12 hex digits : 4 : 4
// The body starts after STATE, a blank, CHECK and a blank.
constexpr std::size_t kBodyStart = kStateSize + 1 + kCheckSize + 1;

// FNV-1a: enough to tell a whole entry from one cut short or run together.
std::uint32_t Hash(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  // Without the cast, a character above 127 would be sign-extended where char is signed, and the
  // same line would hash differently there.
  for (const char c : text) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
  return hash;
}

// The width is a minimum, not a limit, so a wider value prints in full. The buffer holds the 16
// digits of the largest value with its terminating zero.
std::string Hex(std::uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

// Takes the stored bytes in file order instead of a decimal number, so the tally comes back bit
// for bit with no rounding.
std::string RealHex(const UserRecordImage& record) {
  std::string text;
  for (std::size_t i = 0; i < runtime::Real48::kSize; ++i) {
    text += Hex(record.bytes[UserRecordImage::kDownloadKOffset + i], 2);
  }
  return text;
}

// Succeeds only when the whole text is hexadecimal: from_chars stops at the first other character,
// so 1G fails on the end check. A value too large for 64 bits fails through the error code.
bool ParseHex(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return error == std::errc() && end == text.data() + text.size();
}

// A bad digit can leave the first bytes of record already changed, so the caller must discard the
// record on false.
bool ParseRealHex(std::string_view text, UserRecordImage& record) {
  if (text.size() != 2 * runtime::Real48::kSize) return false;
  for (std::size_t i = 0; i < runtime::Real48::kSize; ++i) {
    std::uint64_t byte = 0;
    if (!ParseHex(text.substr(2 * i, 2), byte)) return false;
    record.bytes[UserRecordImage::kDownloadKOffset + i] = static_cast<std::uint8_t>(byte);
  }
  return true;
}

// The casts to 16 bits keep a negative count at four digits. Downloads of 3 and a time bank of -1
// end the text with :0003:FFFF, and the total is always 12 + 1 + 4 + 1 + 4 = 22 characters.
std::string Check(const UserRecordImage& record) {
  return RealHex(record) + ":" + Hex(static_cast<std::uint16_t>(record.Downloads()), 4) + ":" +
         Hex(static_cast<std::uint16_t>(record.TimeBank()), 4);
}

// Reverses Check by fixed positions, with colons at 12 and 17. The size is tested first, which
// keeps the indexing within the text.
bool ParseCheck(std::string_view text, UserRecordImage& record) {
  std::uint64_t downloads = 0;
  std::uint64_t bank = 0;
  if (text.size() != kCheckSize || text[12] != ':' || text[17] != ':' || !ParseRealHex(text.substr(0, 12), record) ||
      !ParseHex(text.substr(13, 4), downloads) || !ParseHex(text.substr(18, 4), bank)) {
    return false;
  }
  // Going through the unsigned 16-bit type brings the sign back, so FFFF becomes -1 again.
  record.SetDownloads(static_cast<std::int16_t>(static_cast<std::uint16_t>(downloads)));
  record.SetTimeBank(static_cast<std::int16_t>(static_cast<std::uint16_t>(bank)));
  return true;
}

// The caller's name as the call log quotes it, read back.
bool Unquote(std::string_view text, std::size_t& at, std::string& out) {
  // Appends to out, which must start empty, and leaves the cursor just after the closing quote. A
  // text that ends before that quote fails, with out partly filled.
  if (at >= text.size() || text[at] != '"') return false;
  for (++at; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      ++at;
      return true;
    }
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++at >= text.size()) return false;
    if (text[at] == 'x') {
      std::uint64_t byte = 0;
      // Both digits must lie within the text. The cursor moves on by two here and by one more in
      // the loop, so \x41 is read as a single A.
      if (at + 2 >= text.size() || !ParseHex(text.substr(at + 1, 2), byte)) return false;
      out.push_back(static_cast<char>(byte));
      at += 2;
    } else {
      out.push_back(text[at]);
    }
  }
  return false;
}

// "key=" at at, moving past it.
bool Key(std::string_view text, std::size_t& at, std::string_view key) {
  // A match of the key proves that the second substr starts within the text, so the order of the
  // two tests matters. The cursor moves only on success.
  if (text.substr(at, key.size()) != key || text.substr(at + key.size(), 1) != "=") return false;
  at += key.size() + 1;
  return true;
}

// The value up to the next blank, moving past both.
std::string_view Word(std::string_view text, std::size_t& at) {
  // The last word has no blank after it, so both ends are held to the text's size; the cursor
  // never passes it, and a later substr cannot throw. In "node=2 caller", Key moves the cursor to
  // 5, and Word returns 2 and leaves it at 7.
  const std::size_t end = std::min(text.find(' ', at), text.size());
  const std::string_view word = text.substr(at, end - at);
  at = std::min(end + 1, text.size());
  return word;
}

// Both results are views into word and live only as long as the text behind it. Either side may be
// empty; the number parsers must reject that.
bool SplitPair(std::string_view word, std::string_view& from, std::string_view& to) {
  const std::size_t gt = word.find('>');
  if (gt == std::string_view::npos) return false;
  from = word.substr(0, gt);
  to = word.substr(gt + 1);
  return true;
}

// Reads the fields in the exact order JournalBody writes them, so the two must change together. On
// false, change may be half filled and is of no use.
bool ParseBody(std::string_view body, RecordChange& change) {
  std::size_t at = 0;
  change.started = std::string(Word(body, at));
  std::int64_t number = 0;
  std::string_view from;
  std::string_view to;
  if (change.started.empty() || !Key(body, at, "node")) return false;
  const std::string_view node = Word(body, at);
  if (node == "-") {
    change.node = 0;
  } else if (runtime::ParseWhole(node, 1, 999999, number)) {
    change.node = static_cast<int>(number);
  } else {
    return false;
  }
  // The name is quoted because it may hold blanks, so Unquote reads it instead of Word. Unquote
  // stops at the quote, which leaves the blank to be checked and skipped here.
  if (!Key(body, at, "caller") || !Unquote(body, at, change.caller) || body.substr(at, 1) != " ") return false;
  ++at;
  if (!Key(body, at, "slot") || !runtime::ParseWhole(Word(body, at), 0, INT32_MAX, number)) return false;
  change.slot = static_cast<std::int32_t>(number);
  if (!Key(body, at, "k") || !SplitPair(Word(body, at), from, to) || !ParseRealHex(from, change.from) ||
      !ParseRealHex(to, change.to)) {
    return false;
  }
  // Reads one KEY=FROM>TO pair and stores its sides in the two images through the given setter.
  // The range limits make the casts to 16 bits lossless.
  const auto field = [&](std::string_view key, void (UserRecordImage::*set)(std::int16_t)) {
    std::int64_t a = 0;
    std::int64_t b = 0;
    if (!Key(body, at, key) || !SplitPair(Word(body, at), from, to) || !runtime::ParseWhole(from, INT16_MIN, INT16_MAX, a) ||
        !runtime::ParseWhole(to, INT16_MIN, INT16_MAX, b)) {
      return false;
    }
    (change.from.*set)(static_cast<std::int16_t>(a));
    (change.to.*set)(static_cast<std::int16_t>(b));
    return true;
  };
  if (!field("downloads", &UserRecordImage::SetDownloads) || !field("minutes", &UserRecordImage::SetTimeBank)) {
    return false;
  }
  // Text left over after the last field means the line is not in this format.
  return at == body.size();
}

// One whole entry at the start of line, or false.
bool ParseEntry(std::string_view line, JournalEntry& entry) {
  // The length test must come first, since the two blanks are looked up by position.
  if (line.size() < kBodyStart || line[kStateSize] != ' ' || line[kBodyStart - 1] != ' ') return false;
  const std::string_view state = line.substr(0, kStateSize);
  if (state == kPending) {
    entry.state = EntryState::kPending;
  } else if (state == kApplying) {
    entry.state = EntryState::kApplying;
  } else if (state == kApplied) {
    entry.state = EntryState::kApplied;
  } else {
    return false;
  }
  const std::string_view rest = line.substr(kBodyStart);
  // The search runs from the end because a caller's name may itself contain this text. The 13
  // characters are the 5 of the marker and 8 hash digits.
  const std::size_t sum = rest.rfind(" sum=");
  std::uint64_t hash = 0;
  if (sum == std::string_view::npos || rest.size() - sum != 13 || !ParseHex(rest.substr(sum + 5), hash)) return false;
  entry.body = std::string(rest.substr(0, sum));
  // The hash covers the body alone, so changing STATE and CHECK in place leaves it valid.
  if (Hash(entry.body) != hash || !ParseBody(entry.body, entry.change)) return false;
  // CHECK is read only while applying: a pending entry holds dashes there, and an applied one no
  // longer needs it.
  if (entry.state == EntryState::kApplying && !ParseCheck(line.substr(kStateSize + 1, kCheckSize), entry.check)) {
    return false;
  }
  return true;
}

// What went wrong with the journal, in the sysop's words.
std::string JournalProblem(const runtime::LineJournal& journal, std::string_view why) {
  return "journal: " + journal.HostPath() + ": " + std::string(why);
}

// Marks the entry; on failure the entry is left with why.
bool Mark(runtime::LineJournal& journal, const JournalEntry& entry, std::string_view mark, JournalApply& result) {
  std::string why;
  const runtime::DosError error = journal.Overwrite(entry.offset, mark, why);
  if (error == runtime::kNoError) return true;
  // On failure the new item is the last in left, where ApplyJournal picks it up with back().
  result.left.push_back({entry, error, JournalProblem(journal, why)});
  return false;
}

// The caller's record for an entry; kCallerNotFound when none. The entry
// holds the record's own name, so only that name is its record.
std::int32_t FindEntry(runtime::RecordFile& users, const RecordChange& change, UserRecordImage& now) {
  // The slot is where the search begins, and the exact name decides, so a record that has moved
  // can still be found.
  return FindCallerNear(users, change.slot, change.caller, change.caller, now, NameMatch::kExact);
}

}  // namespace

std::string JournalPathFor(const runtime::RecordFile& users, std::string_view given) {
  return given.empty() ? users.HostPath() + ".pending" : std::string(given);
}

// The tally is compared byte for byte, which matches the hexadecimal form in CHECK. Other fields
// of the record may differ without affecting the result.
bool SameFields(const UserRecordImage& a, const UserRecordImage& b) {
  return std::equal(a.bytes.begin() + UserRecordImage::kDownloadKOffset,
                    a.bytes.begin() + UserRecordImage::kDownloadKOffset + runtime::Real48::kSize,
                    b.bytes.begin() + UserRecordImage::kDownloadKOffset) &&
         a.Downloads() == b.Downloads() && a.TimeBank() == b.TimeBank();
}

// The head is 31 characters in both forms, which lets ApplyJournal later write the applying form
// over the dashes.
std::string JournalLine(const RecordChange& change, const UserRecordImage* written) {
  const std::string body = JournalBody(change);
  const std::string head = written != nullptr ? std::string(kApplying) + " " + Check(*written)
                                              : std::string(kPending) + " " + std::string(kCheckSize, '-');
  return head + " " + body + " sum=" + Hex(Hash(body), 8);
}

bool JournalApply::Done(std::string_view body) const {
  return std::find(done.begin(), done.end(), body) != done.end();
}

// The pointer leads into left, so it holds only until that vector changes or this object goes
// away. Null means that no entry with this body was left.
const LeftEntry* JournalApply::Left(std::string_view body) const {
  for (const LeftEntry& entry : left) {
    if (entry.entry.body == body) return &entry;
  }
  return nullptr;
}

// The text both identifies an entry and is what gets hashed, so any change of format makes entries
// already in a journal unreadable.
std::string JournalBody(const RecordChange& change) {
  return change.started + " node=" + (change.node > 0 ? std::to_string(change.node) : "-") +
      " caller=" + door::QuotedLogText(change.caller) + " slot=" + std::to_string(change.slot) + " k=" +
      RealHex(change.from) + ">" + RealHex(change.to) + " downloads=" + std::to_string(change.from.Downloads()) +
      ">" + std::to_string(change.to.Downloads()) + " minutes=" + std::to_string(change.from.TimeBank()) + ">" +
      std::to_string(change.to.TimeBank());
}

std::vector<JournalEntry> ParseJournal(std::string_view bytes, std::vector<std::string>& unreadable) {
  std::vector<JournalEntry> entries;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\n', start);
    // A last line without its LF is an append that did not finish.
    if (end == std::string_view::npos) {
      unreadable.emplace_back(bytes.substr(start));
      break;
    }
    const std::string_view line = bytes.substr(start, end - start);
    // An append cut short leaves its part in front of the next entry: the
    // entry is the first place from which the rest reads as one.
    bool found = false;
    // Each position is tried with a fresh entry, since a failed parse may leave fields behind. If
    // "pendi" stands before a whole entry, that entry is found at 5, its offset is start + 5, and
    // "pendi" goes to unreadable. Without the added 5, marks would overwrite the wrong bytes.
    for (std::size_t at = 0; at < line.size() && !found; ++at) {
      JournalEntry entry;
      if (!ParseEntry(line.substr(at), entry)) continue;
      if (at > 0) unreadable.emplace_back(line.substr(0, at));
      entry.offset = start + at;
      entries.push_back(std::move(entry));
      found = true;
    }
    if (!found && !line.empty()) unreadable.emplace_back(line);
    start = end + 1;
  }
  return entries;
}

JournalApply ApplyJournal(runtime::RecordFile& users, runtime::LineJournal& journal) {
  JournalApply result;
  std::string why;
  std::string bytes;
  bool present = false;
  result.error = journal.Open(present, why);
  if (result.error == runtime::kNoError && present) result.error = journal.ReadAll(bytes, why);
  if (result.error != runtime::kNoError) {
    result.problems.push_back(JournalProblem(journal, why + "; its entries are not applied"));
    journal.Close();
    return result;
  }
  if (!present) return result;
  std::vector<std::string> unreadable;
  const std::vector<JournalEntry> entries = ParseJournal(bytes, unreadable);
  result.unreadable = static_cast<int>(unreadable.size());
  if (!unreadable.empty()) {
    result.problems.push_back(JournalProblem(journal, std::to_string(unreadable.size()) +
                                                           (unreadable.size() == 1 ? " line is" : " lines are") +
                                                           " no whole entry; left as it is"));
  }
  // Once a mark fails, the rest wait for the next applier.
  std::optional<LeftEntry> journal_failed;
  // Entries are taken in file order, and each looks up its record anew, so a second entry for the
  // same caller builds on what the first one wrote.
  for (const JournalEntry& entry : entries) {
    if (entry.state == EntryState::kApplied) {
      result.done.push_back(entry.body);
      continue;
    }
    if (journal_failed) {
      result.left.push_back({entry, journal_failed->error, journal_failed->problem});
      continue;
    }
    UserRecordImage now;
    const std::int32_t slot = FindEntry(users, entry.change, now);
    // The failure is checked before the slot, so that a read error is not reported as a missing
    // caller.
    if (std::string failure; const int error = TakeFailure(failure, &users)) {
      result.left.push_back({entry, error, failure});
      continue;
    }
    if (slot == kCallerNotFound) {
      result.left.push_back({entry, kCallerGoneError, entry.change.caller + ": no longer in " + users.HostPath()});
      continue;
    }
    // A node stopped after the write: the record holds what the entry named.
    if (entry.state == EntryState::kApplying && SameFields(now, entry.check)) {
      // The record already holds the change, so only the mark is made up for; applying the entry
      // again would count it twice.
      if (Mark(journal, entry, kApplied, result)) {
        result.done.push_back(entry.body);
      } else {
        journal_failed = result.left.back();
      }
      continue;
    }
    // Starts from the record as just read instead of copying the entry's target, as the record may
    // have changed since the call began.
    const UserRecordImage out = WithNetChange(now, entry.change.from, entry.change.to);
    // This must come before the write: without the expected fields in the entry, a later run could
    // not tell a finished write from one never made. An applying entry whose record does not match
    // gets a new CHECK here. If the mark fails, the record is not touched.
    if (!Mark(journal, entry, std::string(kApplying) + " " + Check(out), result)) {
      journal_failed = result.left.back();
      continue;
    }
    const RecordWrite write = WriteCallerRecord(users, static_cast<std::uint32_t>(slot), now, out);
    if (write.result == RecordWrite::Result::kWritten) {
      ++result.applied;
      // Still marked applying with what the record now holds when the
      // mark fails: the next applier marks it applied. The record is saved.
      std::string why;
      if (journal.Overwrite(entry.offset, kApplied, why) == runtime::kNoError) {
        result.done.push_back(entry.body);
      } else {
        result.problems.push_back(JournalProblem(journal, why));
        journal_failed = LeftEntry{entry, runtime::kDiskWriteError, result.problems.back()};
      }
      continue;
    }
    if (write.result == RecordWrite::Result::kTorn) {
      // From the torn record to what it should hold, as an entry of its
      // own; then this one is done. Appended first: a node stopped between
      // the two leaves both, which is better than neither.
      RecordChange rest = entry.change;
      rest.slot = slot;
      // The new entry runs from the fields the torn record holds to those intended, so the part
      // that did reach the file is not counted again.
      rest.from = write.held;
      rest.to = out;
      std::string append_why;
      if (journal.Append(JournalLine(rest, nullptr), append_why) != runtime::kNoError) {
        result.problems.push_back(JournalProblem(journal, append_why));
      } else if (journal.Overwrite(entry.offset, kApplied, append_why) != runtime::kNoError) {
        // Its change lives on in the new entry, which is left.
        result.problems.push_back(JournalProblem(journal, append_why));
      }
    }
    // Every outcome but a completed write ends here. The entry is kept out of done even when a
    // torn write has just marked it applied, which keeps the journal, and the entry appended to
    // it, from being removed below.
    result.left.push_back({entry, write.error, write.failure + "; " + write.StateText()});
  }
  // Each entry joins done at most once, so equal sizes mean that none is open. A record saved
  // without its final mark is missing from done, and the journal stays.
  const bool all_done = result.done.size() == entries.size();
  // Appends do not wait for the user file's lock, so one may have arrived since the read; the
  // length read then no longer fits, and the journal must stay. Unreadable lines also keep it.
  if (all_done && unreadable.empty()) journal.RemoveIfLength(bytes.size());
  journal.Close();
  return result;
}

std::string_view EntryStateName(EntryState state) {
  const std::string_view word = state == EntryState::kPending    ? kPending
                                : state == EntryState::kApplying ? kApplying
                                                                 : kApplied;
  // Cuts the padding, so "pending " gives 7 characters. The view leads into a constant and stays
  // valid after the return.
  return word.substr(0, word.find_last_not_of(' ') + 1);
}

std::string RecordWrite::StateText() const {
  switch (result) {
    case Result::kWritten:
      return "the record is saved";
    case Result::kNotOnDisk:
      return "the record may not be on disk";
    case Result::kAsItWas:
      return "the record is as it was";
    case Result::kTorn:
      // The torn case leaves the switch for the return at the end, which also gives every path a
      // value.
      break;
  }
  return "the record is torn, part new and part old";
}

}  // namespace casino
