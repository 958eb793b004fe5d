#include "door/modem.h"

#include <memory>
#include <string>

#include "door/door_state.h"
#include "door/line_charset.h"
#include "platform/services.h"
#include "runtime/halt.h"
#include "runtime/std_output.h"
#include "runtime/timing.h"

namespace door {
namespace {

constexpr std::uint8_t kBel = 7;
constexpr int kCutOffDelayMs = 1000;

std::unique_ptr<platform::Link> open_link;

platform::Link& Line() { return *platform::Platform().link; }

}  // namespace

void OpenLink() {
  std::string reason;
  open_link = platform::Platform().ports->Open(DoorState.ComPort, LineTarget(), reason);
  if (open_link == nullptr) {
    runtime::Diagnose(reason);
    runtime::WriteLnStdOut(reason);
    runtime::HaltProgram(runtime::HaltCode::kCarrierLost);
  }
  platform::Platform().link = open_link.get();
  StartLineCharset(*open_link, CurrentDoorSettings().charset);
}

std::string_view LinkKind() { return open_link ? open_link->Kind() : std::string_view("local"); }

void CloseLink() {
  if (open_link == nullptr) return;
  open_link->Flush();
  EndLineCharset();
  platform::Platform().link = nullptr;
  open_link.reset();
}

void ComSend(std::uint8_t c) {
  // Both ways end in a call of their own, so the usual one costs no more
  // than the byte's own send.
  if (CallCharset() == LineCharset::kCp437 || c < 128) return Line().Send(c);
  SendUpperByteInUtf8(Line(), c);
}

std::size_t ComSendBytes(std::string_view bytes) {
  return SendInCallCharset(Line(), {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

bool ComDataReady() { return KeyFromCallerReady(Line()); }

std::uint8_t ComReceive() { return KeyFromCaller(Line()); }

bool CarrierDetect() { return Line().CarrierDetect(); }

namespace {

std::uint16_t MinuteStamp(const platform::TimeOfDay& time) {
  return static_cast<std::uint16_t>(time.hour * 60 + time.minute);
}

}  // namespace

void CheckCall() {
  platform::Services& services = platform::Platform();
  if (services.console->HangupPending()) runtime::HaltProgram(runtime::HaltCode::kCarrierLost);
  if (DoorState.LocalMode) return;
  if (!CarrierDetect()) runtime::HaltProgram(runtime::HaltCode::kCarrierLost);
  const platform::TimeOfDay now = runtime::GetTimeOfDay();
  DoorState.ClockHour = now.hour;
  DoorState.ClockMinute = now.minute;
  const std::uint16_t stamp = MinuteStamp(now);
  if (stamp != DoorState.LastMinuteStamp) {
    DoorState.LastMinuteStamp = stamp;
    TickMinute();
  }
}

bool CallKnownLost() {
  const platform::Services& services = platform::Platform();
  return services.console->HangupPending() || (!DoorState.LocalMode && services.link->CarrierLost());
}

bool CallOver() {
  platform::Console& console = *platform::Platform().console;
  if (console.HangupPending() || console.BreakPending()) return true;
  return !DoorState.LocalMode && !CarrierDetect();
}

void TickMinute() {
  --DoorState.TimeLeft;
  if (DoorState.TimeLeft < 1) runtime::HaltProgram(runtime::HaltCode::kTimeLimit);
  if (!DoorState.IdleWatchOn) return;
  --DoorState.IdleMinutesLeft;
  if (DoorState.IdleMinutesLeft == 1) ComSend(kBel);
  if (DoorState.IdleMinutesLeft == 0) {
    for (int i = 0; i < 3; ++i) ComSend(kBel);
    runtime::DelayMs(kCutOffDelayMs);
    runtime::HaltProgram(runtime::HaltCode::kInactivity);
  }
}

int MillisecondsToNextMinute() {
  // One reading for both: a minute that changed between two would be slept through.
  const platform::TimeOfDay now = runtime::GetTimeOfDay();
  if (MinuteStamp(now) != DoorState.LastMinuteStamp) return 0;
  return (59 - now.second) * 1000 + (100 - now.hundredths) * 10;
}

}  // namespace door
