// The kernel's random source (getrandom), which needs no file and never
// blocks once the system has booted.
#pragma once

#include "platform/random_source.h"

namespace platform {

class PosixRandomSource : public RandomSource {
 public:
  // Falls back on the monotonic and real-time clocks in the unlikely case
  // that the kernel refuses, so a call is never ended by it.
  std::uint64_t Seed() override;
};

}  // namespace platform
