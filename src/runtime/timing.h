// Time of day and delays.
#pragma once

#include <string>

#include "platform/clock.h"

namespace runtime {

platform::TimeOfDay GetTimeOfDay();
// The local date and time for the sysop's records: ISO 8601 to the second,
// with the offset from UTC ("2026-12-22T10:15:03+01:00").
std::string LocalTimestamp();
// Pushes out pending output, then sleeps.
void DelayMs(int milliseconds);

}  // namespace runtime
