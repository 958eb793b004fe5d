#include "platform/posix_signals.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <span>

#include "platform/posix_calls.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

volatile sig_atomic_t break_flag = 0;
volatile sig_atomic_t hangup_flag = 0;
// Set before the handlers are installed and never changed after.
int wake_read = -1;
int wake_write = -1;

void OnSignal(int number) {
  const int saved_errno = errno;
  if (number == SIGINT) {
    break_flag = 1;
  } else {
    hangup_flag = 1;
  }
  // write() is async-signal-safe; a full pipe already means "woken".
  const char byte = 0;
  [[maybe_unused]] const ssize_t ignored = ::write(wake_write, &byte, 1);
  errno = saved_errno;
}

void Install() {
  MakeNonBlockingPipe(wake_read, wake_write);

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (int number : {SIGINT, SIGHUP, SIGTERM}) ::sigaction(number, &action, nullptr);

  // A door in the background of a terminal must not be stopped by it: a
  // stopped door holds its caller. Its terminal is left alone (see
  // posix_console.h); what it writes there still goes out, TOSTOP or not.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // A file-size limit makes a write fail (EFBIG), which is said and
  // journalled, rather than end the door in the middle of a save.
  for (int number : {SIGPIPE, SIGTTOU, SIGTTIN, SIGXFSZ}) ::sigaction(number, &ignore, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
  static std::once_flag once;
  std::call_once(once, Install);
}

bool BreakSignalled() { return break_flag != 0; }
bool HangupSignalled() { return hangup_flag != 0; }

int SignalWakeFd() { return wake_read; }

void DrainSignalWake() {
  if (wake_read < 0) return;
  std::array<std::uint8_t, 64> sink;
  while (ReadSome(wake_read, sink).bytes == sink.size()) {
  }
}

}  // namespace platform
