// The pending I/O error of the runtime's file operations. A checked operation
// that fails (or finds an error pending) is a run-time error of the DOS error's
// number; an unchecked one leaves the number here for TakeIoError. A failure
// may come with its words for the sysop, which a run-time error puts on
// standard error first.
#pragma once

#include <string>
#include <string_view>

#include "runtime/source_location.h"

#include "platform/dos_error.h"

namespace runtime {

// The error numbers as the layers above name them.
using DosError = platform::DosError;
using platform::kDiskReadError;
using platform::kDiskWriteError;
using platform::kFileNotFound;
using platform::kLockViolation;
using platform::kNoError;
using platform::kPathNotFound;

enum class IoCheck { kChecked, kUnchecked };

// Returns the pending I/O error and clears it; 0 when none.
int TakeIoError();

// For the file operations: an operation is skipped while an error is pending.
bool IoErrorPending();
// Records the outcome of an operation: the first failure stays pending, with
// failure, what failed in the sysop's words ("USER.LST: /bbs/USER.LST:
// write: No space left on device"), when given.
void SetIoError(platform::DosError error, std::string_view failure = {});
// The words of the pending failure; empty when it came without any.
const std::string& IoFailure();
// Ends a checked operation: a pending error becomes a run-time error.
void EndIo(IoCheck check, runtime::SourceLocation where);

void ResetIoError();

}  // namespace runtime
