// A clock that moves only when told to, or when the door sleeps or waits.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace testing_support {

class FakeClock : public platform::Clock {
 public:
  static constexpr std::int64_t kMsPerMinute = 60'000;
  static constexpr std::int64_t kMsPerDay = 24 * 60 * kMsPerMinute;

  explicit FakeClock(std::int64_t ms_since_midnight = 10 * 60 * kMsPerMinute + 30'000)
      : now_ms_(ms_since_midnight) {}

  platform::TimeOfDay Now() override;
  // 2026-12-22 at midnight is ms 0; days go on past it. UTC unless set.
  platform::LocalTime LocalNow() override;
  void Sleep(int milliseconds) override;
  void SetUtcOffset(int seconds) { utc_offset_seconds_ = seconds; }

  void Set(int hour, int minute, int second = 0, int hundredths = 0);
  // From at_ms on, the time of day reads offset_ms away from the clock's own
  // time, as after the clock was set; waits and scheduled keys go on by the
  // clock's own time, as a monotonic clock does.
  void SetTimeOfDayAt(std::int64_t at_ms, std::int64_t offset_ms) {
    set_at_ms_ = at_ms;
    set_offset_ms_ = offset_ms;
  }
  void Advance(std::int64_t milliseconds) { now_ms_ += milliseconds; }
  // Each reading of the time of day moves the clock on by milliseconds, as
  // the real one moves on while the door works between two readings.
  void SetReadCost(std::int64_t milliseconds) { read_cost_ms_ = milliseconds; }
  std::int64_t now_ms() const { return now_ms_; }
  std::int64_t slept_ms() const { return slept_ms_; }
  int now_calls() const { return now_calls_; }

 private:
  std::int64_t now_ms_;
  std::int64_t slept_ms_ = 0;
  int now_calls_ = 0;
  std::int64_t read_cost_ms_ = 0;
  std::int64_t set_at_ms_ = INT64_MAX;
  std::int64_t set_offset_ms_ = 0;
  int utc_offset_seconds_ = 0;
};

}  // namespace testing_support
