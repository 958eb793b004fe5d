// A journal of text lines kept beside a data file, for work that could not
// be done on the data file itself when it was due.
//
// Any process may append a line at any time, without the data file's lock:
// one write with O_APPEND of the whole line, under a shared lock of the
// journal's own (a bounded wait), flushed to disk. Only the process that
// holds the data file's exclusive lock changes lines, and only in place,
// over bytes of the same length, so an append never races a rewrite; and
// it removes the journal only while it holds the journal's lock itself and
// the file is as long as when it read it. An appender that got its lock on
// a journal removed meanwhile (the file has no name any more) opens the
// path again, so no line goes into a file that is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace runtime {

class LineJournal {
 public:
  explicit LineJournal(std::string path) : path_(std::move(path)) {}
  ~LineJournal() { Close(); }
  LineJournal(const LineJournal&) = delete;
  LineJournal& operator=(const LineJournal&) = delete;

  const std::string& path() const { return path_; }
  std::string HostPath() const;

  // How long an append waits for a remover's lock on the journal; one
  // holds it for a few calls, but a loaded machine may hold it off the CPU.
  static constexpr int kAppendLockWaitMilliseconds = 5000;

  // Each call returns 0 or the DOS error that stopped it, with why set to
  // what failed and the host's reason ("write: No space left on device").

  // Appends line (which holds no LF) and an LF; makes the journal when there
  // is none. An error means the line is not whole on the disk.
  platform::DosError Append(std::string_view line, std::string& why);

  // For the process holding the data file's lock. Opens the journal for
  // reading and writing in place; present is false when there is none.
  platform::DosError Open(bool& present, std::string& why);
  // Every byte of the open journal.
  platform::DosError ReadAll(std::string& bytes, std::string& why);
  // Writes bytes over the journal at offset, and flushes them to the disk.
  platform::DosError Overwrite(std::uint64_t offset, std::string_view bytes, std::string& why);
  // Removes the journal if it is still length bytes long and no one is
  // appending to it now (the lock is tried, not waited for); true when it
  // was removed.
  bool RemoveIfLength(std::uint64_t length);
  void Close();

 private:
  std::string path_;
  std::unique_ptr<platform::File> file_;
};

}  // namespace runtime
