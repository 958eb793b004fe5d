#include "runtime/io_result.h"

#include "runtime/halt.h"
#include "runtime/std_output.h"

namespace runtime {
namespace {
int pending_error = 0;
std::string pending_failure;
}  // namespace

int TakeIoError() {
  const int error = pending_error;
  pending_error = 0;
  pending_failure.clear();
  return error;
}

bool IoErrorPending() { return pending_error != 0; }

void SetIoError(platform::DosError error, std::string_view failure) {
  if (pending_error != 0 || error == 0) return;
  pending_error = error;
  pending_failure = failure;
}

const std::string& IoFailure() { return pending_failure; }

void EndIo(IoCheck check, runtime::SourceLocation where) {
  if (check == IoCheck::kChecked && pending_error != 0) {
    if (!pending_failure.empty()) Diagnose(pending_failure);
    RunError(TakeIoError(), where);
  }
}

void ResetIoError() { TakeIoError(); }

}  // namespace runtime
