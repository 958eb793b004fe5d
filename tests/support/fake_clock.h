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
  void Advance(std::int64_t milliseconds) { now_ms_ += milliseconds; }
  std::int64_t now_ms() const { return now_ms_; }
  std::int64_t slept_ms() const { return slept_ms_; }
  int now_calls() const { return now_calls_; }

 private:
  std::int64_t now_ms_;
  std::int64_t slept_ms_ = 0;
  int now_calls_ = 0;
  int utc_offset_seconds_ = 0;
};

}  // namespace testing_support
