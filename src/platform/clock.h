// Time of day and sleeping, the door's only notion of time.
#pragma once

#include <cstdint>

namespace platform {

struct TimeOfDay {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint8_t hundredths = 0;
};

// The local date and time to the second, and how far local time is ahead of UTC.
struct LocalTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int utc_offset_seconds = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Local wall-clock time; called before every byte sent, so it must be cheap.
  virtual TimeOfDay Now() = 0;
  // The full local time, for the sysop's records; not cheap.
  virtual LocalTime LocalNow() = 0;
  virtual void Sleep(int milliseconds) = 0;
};

}  // namespace platform
