#include "platform/posix_clock.h"

#include <errno.h>
#include <time.h>

#include "platform/posix_calls.h"

namespace platform {

TimeOfDay PosixClock::Now() {
  timespec now{};
  // The coarse clock: a quarter of the precise one's cost, and a system
  // tick (a few milliseconds) is finer than the hundredths shown.
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  const std::int64_t seconds = now.tv_sec;
  if (!minute_known_ || seconds < minute_start_ || seconds >= minute_start_ + 60) {
    const time_t t = now.tv_sec;
    tm local{};
    ::localtime_r(&t, &local);
    hour_ = static_cast<std::uint8_t>(local.tm_hour);
    minute_ = static_cast<std::uint8_t>(local.tm_min);
    // Zone changes fall on local minute boundaries, so the minute is safe to
    // keep; a leap second's 60 is not cached.
    minute_known_ = local.tm_sec < 60;
    minute_start_ = seconds - local.tm_sec;
  }
  TimeOfDay time;
  time.hour = hour_;
  time.minute = minute_;
  time.second = static_cast<std::uint8_t>(seconds - minute_start_);
  time.hundredths = static_cast<std::uint8_t>(now.tv_nsec / 10'000'000);
  return time;
}

LocalTime PosixClock::LocalNow() {
  const time_t t = ::time(nullptr);
  tm local{};
  ::localtime_r(&t, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
          local.tm_min,         local.tm_sec,     static_cast<int>(local.tm_gmtoff)};
}

void PosixClock::Sleep(int milliseconds) {
  if (milliseconds <= 0) return;
  // An absolute monotonic deadline, so interruptions neither shorten the sleep
  // nor add rounding to it.
  timespec deadline = MonotonicNow();
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000;
  if (deadline.tv_nsec >= 1'000'000'000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1'000'000'000;
  }
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace platform
