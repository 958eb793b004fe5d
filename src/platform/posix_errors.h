// The one place where an errno value becomes a DOS error number. The number
// reaches the sysop in the termination report, so the same failure must give
// the same number whichever module met it.
#pragma once

#include "platform/dos_error.h"

namespace platform {

// What was being done; an errno that fits no table entry means a different
// thing for a read than for a write or an open.
enum class FileOperation {
  kOpen,
  kChangeDirectory,
  kCurrentDirectory,
  kRead,
  kSeek,
  kWrite,
  kSync,
  kClose,
  kLock,
};

// For ENOENT, which errno cannot tell apart: whether the name's last
// component is missing (file not found) or a directory before it (path not
// found). Only the name resolution knows.
enum class MissingPart { kLastComponent, kDirectoryOnTheWay };

// ENOENT on a directory operation is always "path not found", as DOS had it.
// Left-over errnos: read and seek give 100, write, sync and close 101, the
// open and directory operations 5.
DosError DosErrorFromErrno(int error_number, FileOperation operation,
                           MissingPart missing = MissingPart::kLastComponent);

}  // namespace platform
