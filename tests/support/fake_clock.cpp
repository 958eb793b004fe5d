#include "support/fake_clock.h"

namespace testing_support {

platform::TimeOfDay FakeClock::Now() {
  ++now_calls_;
  now_ms_ += read_cost_ms_;
  const std::int64_t shown = now_ms_ + (now_ms_ >= set_at_ms_ ? set_offset_ms_ : 0);
  const std::int64_t ms = ((shown % kMsPerDay) + kMsPerDay) % kMsPerDay;
  platform::TimeOfDay time;
  time.hour = static_cast<std::uint8_t>(ms / (60 * kMsPerMinute));
  time.minute = static_cast<std::uint8_t>(ms / kMsPerMinute % 60);
  time.second = static_cast<std::uint8_t>(ms / 1000 % 60);
  time.hundredths = static_cast<std::uint8_t>(ms / 10 % 100);
  return time;
}

platform::LocalTime FakeClock::LocalNow() {
  const platform::TimeOfDay time = Now();
  // December has 31 days; tests do not run a fake clock into the new year.
  const int day = 22 + static_cast<int>(now_ms_ / kMsPerDay);
  return {2026, 12, day, time.hour, time.minute, time.second, utc_offset_seconds_};
}

void FakeClock::Sleep(int milliseconds) {
  now_ms_ += milliseconds;
  slept_ms_ += milliseconds;
}

void FakeClock::Set(int hour, int minute, int second, int hundredths) {
  now_ms_ = ((std::int64_t{hour} * 60 + minute) * 60 + second) * 1000 + hundredths * 10;
}

}  // namespace testing_support
