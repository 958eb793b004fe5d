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

class Clock {
 public:
  virtual ~Clock() = default;
  // Local wall-clock time; called before every byte sent, so it must be cheap.
  virtual TimeOfDay Now() = 0;
  virtual void Sleep(int milliseconds) = 0;
};

}  // namespace platform
