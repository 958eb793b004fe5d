// userlst: shows, adds to, changes and makes BBS user files ("USER.LST") of
// 585-byte records, for sysops, the demo node and the tests.
//
//   userlst show FILE
//   userlst add FILE NAME K MINUTES
//   userlst set FILE NAME [--k N] [--minutes N] [--downloads N] [--journal PATH]
//   userlst pending FILE [--journal PATH]
//   userlst apply FILE [--journal PATH]
//   userlst make FILE [--filler N] "Name|UploadK|DownloadK|Uploads|Downloads|TimeBank" ...
//
// add and set work on a file nodes may be using: they hold the same
// exclusive lock the door holds while it writes a record, and write one
// whole record, flushed to disk; set applies the journal of saves that
// could not be made first, as a door's save does. pending shows that
// journal (FILE.pending unless --journal names another) and apply applies
// it. A lock another program holds is waited for as long as a door's
// save waits, with one line on standard error saying so. make writes a new file, for tests and
// trials: filler records ("Caller 00001" ...) come first, so a caller can be
// put at the end of a large file, and bytes the door does not read get a
// fixed pattern, so a changed byte outside the door's fields is easy to see.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "casino/save_journal.h"
#include "casino/user_file.h"
#include "casino/user_record.h"
#include "platform/posix_clock.h"
#include "platform/posix_files.h"
#include "platform/program_output.h"
#include "platform/services.h"
#include "runtime/halt.h"
#include "runtime/dos.h"
#include "runtime/io_result.h"
#include "runtime/line_journal.h"
#include "runtime/numbers.h"
#include "runtime/real48.h"
#include "runtime/record_file.h"

#ifndef CASKRO_VERSION
#define CASKRO_VERSION "unknown"
#endif

namespace {

using casino::kUserRecordSize;
using casino::UserRecordImage;

constexpr int kUsageExitStatus = 64;
constexpr int kFailureExitStatus = 1;
// The door compares a caller's name with at most this many characters.
constexpr std::size_t kLongestName = 35;
constexpr std::int64_t kMostFillers = 1'000'000;
// K-byte tallies in a made file: at most 12 digits before the point, what
// the door shows to the last digit.
constexpr double kMostKBytes = 999'999'999'999.0;

constexpr const char* kColumns = "slot|Name|UploadK|DownloadK|Uploads|Downloads|TimeBank";

int Usage(std::string_view error) {
  std::cerr << "userlst: " << error << " (see userlst --help)\n";
  return kUsageExitStatus;
}

// The journal given with --journal, else the door's own for the file,
// whatever letter case its path is written in.
std::string JournalOf(const runtime::RecordFile& file, const std::optional<std::string>& given) {
  return given ? *given : casino::JournalPathFor(file, {});
}

int Fail(std::string_view file, std::string_view error) {
  std::cerr << "userlst: " << file << ": " << error << "\n";
  return kFailureExitStatus;
}

// An optional minus, then decimal digits only, within [low, high].
std::string WholeRange(std::int64_t low, std::int64_t high) {
  return "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
}

// One number of the command line, checked; what is wrong goes in error.
bool TakeWhole(std::string_view what, std::string_view text, std::int64_t low, std::int64_t high,
               std::int64_t& value, std::string& error) {
  if (runtime::ParseWhole(text, low, high, value)) return true;
  error = "bad " + std::string(what) + " '" + std::string(text) + "': not " + WholeRange(low, high);
  return false;
}

// K-bytes for make: digits with an optional minus and fraction, no exponent.
bool TakeKBytes(std::string_view what, std::string_view text, double& value, std::string& error) {
  std::size_t at = text.starts_with('-') ? 1 : 0;
  std::size_t digits = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    ++at;
    ++digits;
  }
  if (digits > 0 && at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  }
  if (digits > 0 && at == text.size()) {
    value = std::strtod(std::string(text).c_str(), nullptr);
    if (std::abs(value) <= kMostKBytes) return true;
  }
  error = "bad " + std::string(what) + " '" + std::string(text) +
          "': not a number of K-bytes, at most 12 digits before the point";
  return false;
}

bool TakeName(std::string_view text, std::string& error) {
  if (!text.empty() && text.size() <= kLongestName) return true;
  error = "bad name '" + std::string(text) + "': 1 to " + std::to_string(kLongestName) + " characters";
  return false;
}

// The shortest decimal that reads back as the tally.
std::string KBytesText(runtime::Real48 value) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value.ToDouble(), std::chars_format::fixed);
  return error == std::errc() ? std::string(text, end) : runtime::FormatWhole(value);
}

// The name as a terminal can show it: control bytes as \xNN. Bytes above 127
// are the board's code page and stay as they are.
std::string ShownName(std::string_view name) {
  std::string shown;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte != 127) {
      shown += c;
      continue;
    }
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02X", byte);
    shown += escape;
  }
  return shown;
}

std::string RecordLine(std::size_t slot, const UserRecordImage& record) {
  return std::to_string(slot) + "|" + ShownName(record.Name()) + "|" + KBytesText(record.UploadK()) + "|" +
         KBytesText(record.DownloadK()) + "|" + std::to_string(record.Uploads()) + "|" +
         std::to_string(record.Downloads()) + "|" + std::to_string(record.TimeBank());
}

// The runtime's console for a tool: no keyboard, no screen; its lines for
// the sysop go to standard error.
class ToolConsole : public platform::Console {
 public:
  bool KeyPressed() override { return false; }
  std::uint8_t ReadKey() override { return 0; }
  bool InputEnded() override { return true; }
  platform::DosError Write(std::span<const std::uint8_t>) override { return platform::kNoError; }
  platform::DosError WriteLocalCopy(std::span<const std::uint8_t>) override { return platform::kNoError; }
  platform::DosError Flush() override { return platform::kNoError; }
  void WriteDiagnostic(std::string_view line) override { std::cerr << "userlst: " << line << "\n"; }
  bool BreakPending() override { return false; }
  bool HangupPending() override { return false; }
};

// How long a command waits for a lock another program holds: as long as a
// door's save does. The sysop is told once that it waits, and for what.
platform::LockWait ToolLockWait(std::string_view path) {
  return {casino::kSaveLockWaitMilliseconds, [path = std::string(path), told = false]() mutable {
            if (!told) {
              std::cerr << "userlst: " << path << ": waiting for another program's lock, at most "
                        << casino::kSaveLockWaitMilliseconds / 1000 << " seconds\n";
              told = true;
            }
            return false;
          }};
}

std::string DosErrorText(int error) {
  switch (error) {
    case platform::kFileNotFound:
      return "file not found";
    case platform::kPathNotFound:
      return "path not found";
    case platform::kAccessDenied:
      return "access denied";
    case platform::kLockViolation:
      return "lock violation";
    case platform::kDiskReadError:
      return "read error";
    case platform::kDiskWriteError:
      return "write error";
    default:
      return "I/O error";
  }
}

// Runs a command on the door's own file services, so it takes the door's
// locks and writes records the door's way. A file operation that fails
// ends the command as a run-time error of the door would; it is reported
// here.
int RunOnFile(std::string_view path, const std::function<int(runtime::RecordFile&)>& command) {
  ToolConsole console;
  platform::PosixClock clock;
  platform::PosixFileSystem files;
  platform::Services services;
  services.console = &console;
  services.clock = &clock;
  services.files = &files;
  platform::InstallServices(services);

  runtime::RecordFile file;
  file.AssignWhole(path);
  int status = 0;
  runtime::RunProgram([&] { status = command(file); });
  if (runtime::ErrorAddr) {
    status = Fail(path, DosErrorText(runtime::ExitCode) + ": " + runtime::LastFailure() + " (DOS error " +
                            std::to_string(runtime::ExitCode) + ")");
  }
  file.Abandon();
  platform::InstallServices(platform::Services{});
  return status;
}

// What an apply of the journal did: its problems on standard error, and
// with tell, one line on standard output. Returns 0 when nothing is left.
int ReportApplied(std::string_view path, const casino::JournalApply& applied, bool tell) {
  for (const std::string& problem : applied.problems) Fail(path, problem);
  for (const casino::LeftEntry& left : applied.left) Fail(path, left.problem + "; the journal entry stays");
  if (tell) {
    std::cout << applied.applied << (applied.applied == 1 ? " entry" : " entries") << " applied, "
              << applied.left.size() << " left\n";
  }
  return applied.left.empty() && applied.unreadable == 0 ? 0 : kFailureExitStatus;
}

// Opens the file, or says why it cannot be.
bool OpenExisting(runtime::RecordFile& file, std::string_view path, bool for_writing, int& status) {
  if (for_writing) {
    file.Reset(kUserRecordSize, runtime::IoCheck::kUnchecked);
  } else {
    file.ResetReadOnly(kUserRecordSize, runtime::IoCheck::kUnchecked);
  }
  if (runtime::TakeIoError() == 0) return true;
  status = Fail(path, runtime::LastFailure());
  return false;
}

std::string NotWholeRecords(std::uint64_t size, std::string_view verdict = "not changed") {
  const std::uint64_t records = size / kUserRecordSize;
  return "size " + std::to_string(size) + " is not a whole number of " + std::to_string(kUserRecordSize) +
         "-byte records (" + std::to_string(records) + (records == 1 ? " record and " : " records and ") +
         std::to_string(size % kUserRecordSize) + " bytes); " + std::string(verdict);
}

int Show(const std::vector<std::string_view>& args) {
  if (args.size() != 1) return Usage("show takes one FILE");
  const std::string_view path = args[0];
  return RunOnFile(path, [&](runtime::RecordFile& file) {
    int status = 0;
    if (!OpenExisting(file, path, false, status)) return status;
    // As the door searches: under a shared lock, so no record is read half
    // written.
    file.Lock(platform::LockKind::kShared, ToolLockWait(path));
    const std::uint64_t size = file.FileSize();
    // Anything else would show as records of whatever bytes it holds.
    if (size % kUserRecordSize != 0) {
      file.Close();
      return Fail(path, NotWholeRecords(size, "not a user file"));
    }
    std::string out = std::string(kColumns) + "\n";
    UserRecordImage record;
    for (std::uint64_t slot = 0; slot < size / kUserRecordSize; ++slot) {
      file.Read(record.bytes);
      out += RecordLine(slot, record) + "\n";
    }
    file.Close();
    std::cout << out;
    return 0;
  });
}

int Add(const std::vector<std::string_view>& args) {
  if (args.size() != 4) return Usage("add takes FILE NAME K MINUTES");
  const std::string_view path = args[0];
  const std::string name(args[1]);
  std::string error;
  std::int64_t k = 0;
  std::int64_t minutes = 0;
  if (!TakeName(name, error) || !TakeWhole("K", args[2], 0, std::numeric_limits<std::int32_t>::max(), k, error) ||
      !TakeWhole("MINUTES", args[3], 0, std::numeric_limits<std::int16_t>::max(), minutes, error)) {
    return Usage(error);
  }
  return RunOnFile(path, [&](runtime::RecordFile& file) {
    int status = 0;
    if (!OpenExisting(file, path, true, status)) return status;
    UserRecordImage record;
    bool added = false;
    // The door's own join of a new caller, with its lock and its checks.
    const std::int32_t slot =
        casino::JoinCaller(file, name, {static_cast<std::int32_t>(k), static_cast<std::int16_t>(minutes)}, record,
                           added, ToolLockWait(path));
    if (runtime::IoErrorPending()) {
      runtime::TakeIoError();
      file.Close(runtime::IoCheck::kUnchecked);
      runtime::TakeIoError();
      return Fail(path, "lock: " + runtime::LastFailure() + "; not changed");
    }
    if (slot == casino::kCallerNotFound) {
      const std::uint64_t size = file.FileSize();
      file.Close();
      return Fail(path, NotWholeRecords(size));
    }
    file.Close();
    if (!added) {
      return Fail(path, name + ": already there as record " + std::to_string(slot) + " (\"" +
                            std::string(record.Name()) + "\"), which the door would find for this caller");
    }
    std::cout << kColumns << "\n" << RecordLine(static_cast<std::size_t>(slot), record) << "\n";
    return 0;
  });
}

int Set(const std::vector<std::string_view>& args) {
  if (args.size() < 2) return Usage("set takes FILE NAME and at least one of --k, --minutes, --downloads");
  const std::string_view path = args[0];
  const std::string name(args[1]);
  std::string error;
  if (!TakeName(name, error)) return Usage(error);
  std::optional<std::int64_t> k;
  std::optional<std::int64_t> minutes;
  std::optional<std::int64_t> downloads;
  std::optional<std::string> journal_path;
  for (std::size_t i = 2; i < args.size(); i += 2) {
    const std::string_view option = args[i];
    if (option == "--journal") {
      if (i + 1 >= args.size()) return Usage("option '--journal' needs a path");
      if (journal_path) return Usage("option '--journal' is given twice");
      journal_path = std::string(args[i + 1]);
      continue;
    }
    std::optional<std::int64_t>* into = option == "--k"           ? &k
                                        : option == "--minutes"   ? &minutes
                                        : option == "--downloads" ? &downloads
                                                                  : nullptr;
    if (into == nullptr) return Usage("unknown option '" + std::string(option) + "' for set");
    if (i + 1 >= args.size()) return Usage("option '" + std::string(option) + "' needs a value");
    if (into->has_value()) return Usage("option '" + std::string(option) + "' is given twice");
    std::int64_t value = 0;
    const bool ok = into == &k ? TakeWhole("--k", args[i + 1], std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max(), value, error)
                               : TakeWhole(option, args[i + 1], std::numeric_limits<std::int16_t>::min(),
                                           std::numeric_limits<std::int16_t>::max(), value, error);
    if (!ok) return Usage(error);
    *into = value;
  }
  if (!k && !minutes && !downloads) return Usage("set needs at least one of --k, --minutes, --downloads");

  return RunOnFile(path, [&](runtime::RecordFile& file) {
    int status = 0;
    if (!OpenExisting(file, path, true, status)) return status;
    // As the door saves: the whole change under the exclusive lock, one
    // record written whole and flushed.
    file.Lock(platform::LockKind::kExclusive, ToolLockWait(path));
    const std::uint64_t size = file.FileSize();
    if (size % kUserRecordSize != 0) {
      file.Close();
      return Fail(path, NotWholeRecords(size));
    }
    // Calls that ended before this change come first.
    runtime::LineJournal journal(JournalOf(file, journal_path));
    ReportApplied(path, casino::ApplyJournal(file, journal), false);
    UserRecordImage record;
    const std::int32_t slot = casino::FindCaller(file, name, record);
    if (slot == casino::kCallerNotFound) {
      file.Close();
      return Fail(path, name + ": not in the file");
    }
    if (k) record.SetDownloadK(runtime::Real48::FromInt32(static_cast<std::int32_t>(*k)));
    if (minutes) record.SetTimeBank(static_cast<std::int16_t>(*minutes));
    if (downloads) record.SetDownloads(static_cast<std::int16_t>(*downloads));
    file.Seek(static_cast<std::uint32_t>(slot));
    file.Write(record.bytes);
    file.Sync();
    file.Close();
    std::cout << kColumns << "\n" << RecordLine(static_cast<std::size_t>(slot), record) << "\n";
    return 0;
  });
}

// FILE and an optional --journal PATH, for pending and apply.
bool TakeJournalArguments(std::string_view command, const std::vector<std::string_view>& args,
                          std::optional<std::string>& journal_path, int& status) {
  if (args.size() == 1 || (args.size() == 3 && args[1] == "--journal")) {
    if (args.size() == 3) journal_path = std::string(args[2]);
    return true;
  }
  status = Usage(std::string(command) + " takes FILE and at most --journal PATH");
  return false;
}

std::string SignedText(std::int64_t value) {
  std::string text = std::to_string(value);
  if (value >= 0) text.insert(0, 1, '+');
  return text;
}

int Pending(const std::vector<std::string_view>& args) {
  std::optional<std::string> journal_path;
  int status = 0;
  if (!TakeJournalArguments("pending", args, journal_path, status)) return status;
  return RunOnFile(args[0], [&](runtime::RecordFile& file) {
    runtime::LineJournal journal(JournalOf(file, journal_path));
    bool present = false;
    std::string why;
    std::string bytes;
    if (journal.Open(present, why) != platform::kNoError ||
        (present && journal.ReadAll(bytes, why) != platform::kNoError)) {
      return Fail(journal.path(), why);
    }
    journal.Close();
    std::vector<std::string> unreadable;
    const std::vector<casino::JournalEntry> entries = casino::ParseJournal(bytes, unreadable);
    std::string out = "state|started|node|slot|Name|net_k|net_downloads|net_minutes\n";
    for (const casino::JournalEntry& entry : entries) {
      const casino::RecordChange& c = entry.change;
      const double net_k = c.to.DownloadK().ToDouble() - c.from.DownloadK().ToDouble();
      char k_text[64];
      const auto [end, error] = std::to_chars(k_text, k_text + sizeof k_text, net_k, std::chars_format::fixed);
      out += std::string(casino::EntryStateName(entry.state)) + "|" + c.started + "|" + (c.node > 0 ? std::to_string(c.node) : "-") + "|" +
             std::to_string(c.slot) + "|" + ShownName(c.caller) + "|" + (net_k < 0 ? "" : "+") +
             (error == std::errc() ? std::string(k_text, end) : "?") + "|" +
             SignedText(std::int64_t{c.to.Downloads()} - c.from.Downloads()) + "|" +
             SignedText(std::int64_t{c.to.TimeBank()} - c.from.TimeBank()) + "\n";
    }
    std::cout << out;
    for (const std::string& line : unreadable) {
      Fail(journal.path(), "no whole entry: \"" + line.substr(0, 60) + (line.size() > 60 ? "...\"" : "\""));
    }
    return 0;
  });
}

int Apply(const std::vector<std::string_view>& args) {
  std::optional<std::string> journal_path;
  int status = 0;
  if (!TakeJournalArguments("apply", args, journal_path, status)) return status;
  const std::string_view path = args[0];
  return RunOnFile(path, [&](runtime::RecordFile& file) {
    int status = 0;
    if (!OpenExisting(file, path, true, status)) return status;
    file.Lock(platform::LockKind::kExclusive, ToolLockWait(path));
    runtime::LineJournal journal(JournalOf(file, journal_path));
    const casino::JournalApply applied = casino::ApplyJournal(file, journal);
    file.Close();
    return ReportApplied(path, applied, true);
  });
}

// Made records: the bytes the door does not read get a fixed pattern.
UserRecordImage PatternRecord(unsigned seed) {
  UserRecordImage record;
  for (std::size_t i = 0; i < record.bytes.size(); ++i) {
    record.bytes[i] = static_cast<std::uint8_t>((i * 7 + seed * 13) & 0xFF);
  }
  return record;
}

bool ParseMadeRecord(std::string_view text, unsigned seed, UserRecordImage& record, std::string& error) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t bar = text.find('|', start);
    fields.push_back(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (fields.size() != 6) {
    error = "bad record \"" + std::string(text) + "\": not Name|UploadK|DownloadK|Uploads|Downloads|TimeBank";
    return false;
  }
  double upload_k = 0;
  double download_k = 0;
  std::int64_t uploads = 0;
  std::int64_t downloads = 0;
  std::int64_t time_bank = 0;
  const std::int64_t low = std::numeric_limits<std::int16_t>::min();
  const std::int64_t high = std::numeric_limits<std::int16_t>::max();
  if (!TakeName(fields[0], error) || !TakeKBytes("UploadK", fields[1], upload_k, error) ||
      !TakeKBytes("DownloadK", fields[2], download_k, error) ||
      !TakeWhole("Uploads", fields[3], low, high, uploads, error) ||
      !TakeWhole("Downloads", fields[4], low, high, downloads, error) ||
      !TakeWhole("TimeBank", fields[5], low, high, time_bank, error)) {
    error += " in \"" + std::string(text) + "\"";
    return false;
  }
  record = PatternRecord(seed);
  record.SetName(fields[0]);
  record.SetUploadK(runtime::Real48::FromDouble(upload_k));
  record.SetDownloadK(runtime::Real48::FromDouble(download_k));
  record.SetUploads(static_cast<std::int16_t>(uploads));
  record.SetDownloads(static_cast<std::int16_t>(downloads));
  record.SetTimeBank(static_cast<std::int16_t>(time_bank));
  return true;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t put = 0;
  while (put < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    put += static_cast<std::size_t>(n);
  }
  return true;
}

int Make(const std::vector<std::string_view>& args) {
  if (args.empty()) return Usage("make takes FILE and records");
  const std::string path(args[0]);
  // Every record is checked before anything is written.
  std::vector<UserRecordImage> records;
  unsigned seed = 0;
  std::string error;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--filler") {
      std::int64_t count = 0;
      if (i + 1 >= args.size()) return Usage("option '--filler' needs a value");
      if (!TakeWhole("--filler", args[++i], 0, kMostFillers, count, error)) return Usage(error);
      for (std::int64_t n = 1; n <= count; ++n) {
        UserRecordImage record = PatternRecord(++seed);
        char name[32];
        std::snprintf(name, sizeof name, "Caller %05lld", static_cast<long long>(n));
        record.SetName(name);
        record.SetUploadK(runtime::Real48::FromInt32(0));
        record.SetDownloadK(runtime::Real48::FromInt32(static_cast<std::int32_t>(n * 10)));
        record.SetUploads(0);
        record.SetDownloads(0);
        record.SetTimeBank(0);
        records.push_back(record);
      }
      continue;
    }
    UserRecordImage record;
    if (!ParseMadeRecord(args[i], ++seed, record, error)) return Usage(error);
    records.push_back(record);
  }

  // A new file beside the old one, renamed over it once it is whole on the
  // disk: the old file is never left cut short.
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return Fail(path, std::string("cannot make a new file beside it: ") + std::strerror(errno));
  struct stat old_file {};
  const mode_t umask_now = ::umask(0);
  ::umask(umask_now);
  const mode_t mode = ::stat(path.c_str(), &old_file) == 0 ? (old_file.st_mode & 07777) : (0666 & ~umask_now);
  bool ok = ::fchmod(fd, mode) == 0;
  constexpr std::size_t kRecordsPerWrite = 4096;
  for (std::size_t first = 0; ok && first < records.size(); first += kRecordsPerWrite) {
    std::string block;
    for (std::size_t i = first; i < std::min(records.size(), first + kRecordsPerWrite); ++i) {
      block.append(reinterpret_cast<const char*>(records[i].bytes.data()), kUserRecordSize);
    }
    ok = WriteAll(fd, block);
  }
  ok = ok && ::fsync(fd) == 0;
  const int saved_errno = errno;
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const int why = ok ? errno : saved_errno;
    ::unlink(temporary.c_str());
    return Fail(path, std::string("not written: ") + std::strerror(why));
  }
  return 0;
}

int Run(int argc, char** argv) {
  if (argc < 2) return Usage("no command");
  const std::string_view command = argv[1];
  const std::vector<std::string_view> args(argv + 2, argv + argc);
  if (command == "show") return Show(args);
  if (command == "add") return Add(args);
  if (command == "set") return Set(args);
  if (command == "pending") return Pending(args);
  if (command == "apply") return Apply(args);
  if (command == "make") return Make(args);
  if (command == "--version" || command == "-V") {
    std::cout << "userlst " << CASKRO_VERSION << "\n";
    return 0;
  }
  if (command == "--help" || command == "-h") {
    std::cout << "Usage: userlst show FILE\n"
                 "       userlst add FILE NAME K MINUTES\n"
                 "       userlst set FILE NAME [--k N] [--minutes N] [--downloads N]\n"
                 "                   [--journal PATH]\n"
                 "       userlst pending FILE [--journal PATH]\n"
                 "       userlst apply FILE [--journal PATH]\n"
                 "       userlst make FILE [--filler N] RECORD...\n"
                 "Shows, adds to, changes and makes BBS user files (USER.LST) of 585-byte\n"
                 "records. add and set take the door's lock and are safe while nodes play; make\n"
                 "writes a new file with a test pattern in the bytes the door does not read,\n"
                 "each RECORD given as \"Name|UploadK|DownloadK|Uploads|Downloads|TimeBank\".\n"
                 "pending shows the saves the door could not make (FILE.pending, or PATH);\n"
                 "apply applies them.\n"
                 "\n"
                 "  -h, --help     show this help and exit\n"
                 "  -V, --version  show the version and exit\n";
    return 0;
  }
  return Usage("unknown command '" + std::string(command) + "'");
}

}  // namespace

int main(int argc, char** argv) { return platform::CloseStandardOutput("userlst", Run(argc, argv)); }
