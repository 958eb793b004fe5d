// The clock on POSIX: local time of day from the real-time clock, and sleeps
// that run their full length through signals.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace platform {

class PosixClock : public Clock {
 public:
  // Asked before every text sent, so the local hour and minute are worked
  // out once a minute; the rest is a coarse vDSO clock read, behind the true
  // time by at most one system tick.
  TimeOfDay Now() override;
  LocalTime LocalNow() override;
  void Sleep(int milliseconds) override;

 private:
  // Seconds since the epoch at which the cached local minute began; the cache
  // holds while the time stays within the 60 seconds from there.
  std::int64_t minute_start_ = 0;
  bool minute_known_ = false;
  std::uint8_t hour_ = 0;
  std::uint8_t minute_ = 0;
};

}  // namespace platform
