// The pending I/O error of the runtime's file operations. A checked operation
// that fails (or finds an error pending) is a run-time error of the DOS error's
// number; an unchecked one leaves the number here for TakeIoError.
#pragma once

#include "runtime/source_location.h"

#include "platform/dos_error.h"

namespace runtime {

enum class IoCheck { kChecked, kUnchecked };

// Returns the pending I/O error and clears it; 0 when none.
int TakeIoError();

// For the file operations: an operation is skipped while an error is pending.
bool IoErrorPending();
// Records the outcome of an operation: the first failure stays pending.
void SetIoError(platform::DosError error);
// Ends a checked operation: a pending error becomes a run-time error.
void EndIo(IoCheck check, runtime::SourceLocation where);

void ResetIoError();

}  // namespace runtime
