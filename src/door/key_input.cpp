#include "door/key_input.h"

#include <algorithm>

#include "door/color_output.h"
#include "door/door_state.h"
#include "door/modem.h"
#include "platform/services.h"
#include "runtime/halt.h"
#include "runtime/keyboard.h"
#include "runtime/std_output.h"

namespace door {
namespace {

constexpr std::uint8_t kBs = 8;
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kDle = 16;
constexpr std::uint8_t kDel = 127;
constexpr char kBel = 7;

// Past the minute change, so the watchdog on waking sees the new minute: the
// time of day may be behind by a system tick.
constexpr int kPastTheMinuteMs = 5;

// Sleeps until a key, a signal or a change on the line; in remote mode also
// until the next minute change, the one thing the watchdog counts by time.
// A minute that changed since the watchdog last looked is not slept through:
// the wait ends at once, so the watchdog counts it now, not a minute late.
void WaitForInput() {
  runtime::FlushOutput();
  // A line found gone by the last look for a key, or by the flush, has
  // nothing more to wait for; the watchdog ends the call next.
  if (CallKnownLost()) return;
  int timeout = -1;
  if (!DoorState.LocalMode) {
    const int to_next = MillisecondsToNextMinute();
    timeout = to_next == 0 ? 0 : to_next + kPastTheMinuteMs;
  }
  platform::Platform().waiter->WaitForInput(timeout);
}

// A local key when one waits; a console whose input has ended gives none.
bool TakeLocalKey(std::uint8_t& key) {
  if (!runtime::LocalKeyPressed()) return false;
  key = runtime::ReadLocalKey();
  return true;
}

}  // namespace

std::uint8_t WaitKey() {
  std::uint8_t key = 0;
  if (ComDataReady()) {
    CheckCall();
    return ComReceive();
  }
  if (TakeLocalKey(key)) {
    CheckCall();
    return key;
  }
  // Idle minutes count from when the line has taken everything sent: one
  // that flow control holds back is no idle caller. A minute that passes
  // meanwhile is one of the call's, counted here.
  runtime::FlushOutput();
  CheckCall();
  DoorState.IdleMinutesLeft = DoorState.InactivityLimit;
  bool local_key = false;
  for (;;) {
    DoorState.IdleWatchOn = true;
    CheckCall();
    if (TakeLocalKey(key)) local_key = true;
    if (ComDataReady()) {
      key = ComReceive();  // the caller's byte wins over a local key
      break;
    }
    if (local_key) break;
    WaitForInput();
  }
  DoorState.IdleWatchOn = false;
  CheckCall();
  return key;
}

std::uint8_t GetKey() {
  if (!DoorState.LocalMode) return WaitKey();
  // Local mode: no watchdog and no idle count, but a hangup still ends the
  // call with the record saved, and a console that can give no more keys
  // ends the program rather than hang.
  for (;;) {
    CheckCall();
    if (runtime::LocalKeyPressed()) return runtime::ReadLocalKey();
    if (runtime::LocalInputEnded()) runtime::HaltProgram(runtime::HaltCode::kBreak);
    WaitForInput();
  }
}

bool IsEditorControlKey(std::uint8_t key) {
  return (key >= 1 && key <= 6) || key == 9 || key == 14 || key == 15 || (key >= 17 && key <= 28) ||
         key >= 128;
}

runtime::String255 InputLine(int max_length) {
  runtime::String255 line;
  const std::size_t limit = static_cast<std::size_t>(std::clamp(max_length, 0, 254));
  for (;;) {
    const std::uint8_t key = GetKey();
    if (key == kBs || key == kDle || key == kDel) {
      if (!line.empty()) {
        line.Truncate(line.size() - 1);
        DoorBackspace();
      }
    } else if (key == kCr) {
      break;
    } else if (!IsEditorControlKey(key)) {
      const char c = static_cast<char>(key);
      const char echo = line.size() >= limit ? kBel : c;
      if (line.size() < limit) line.Append(c);
      DoorWriteStr(DoorState.LastBackground, DoorState.LastForeground, DoorState.LastBlink,
                   runtime::String255(std::string_view(&echo, 1)));
    }
  }
  DoorNewLine();
  return line;
}

void PauseMessage(const runtime::String255& text, std::uint8_t fg) {
  DoorWriteStr(0, fg, 0, text);
  GetKey();
  DoorRubOut(text.size());
}

}  // namespace door
