#include "runtime/io_result.h"

#include "runtime/halt.h"

namespace runtime {
namespace {
int pending_error = 0;
}  // namespace

int TakeIoError() {
  const int error = pending_error;
  pending_error = 0;
  return error;
}

bool IoErrorPending() { return pending_error != 0; }

void SetIoError(platform::DosError error) {
  if (pending_error == 0) pending_error = error;
}

void EndIo(IoCheck check, runtime::SourceLocation where) {
  if (check == IoCheck::kChecked && pending_error != 0) {
    RunError(TakeIoError(), where);
  }
}

void ResetIoError() { pending_error = 0; }

}  // namespace runtime
