// Time of day and delays.
#pragma once

#include "platform/clock.h"

namespace runtime {

platform::TimeOfDay GetTimeOfDay();
// Pushes out pending output, then sleeps.
void DelayMs(int milliseconds);

}  // namespace runtime
