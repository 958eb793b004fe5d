#include "runtime/timing.h"

#include <cstdio>

#include "platform/services.h"
#include "runtime/std_output.h"

namespace runtime {

platform::TimeOfDay GetTimeOfDay() { return platform::Platform().clock->Now(); }

std::string LocalTimestamp() {
  const platform::LocalTime t = platform::Platform().clock->LocalNow();
  const int offset = t.utc_offset_seconds;
  const int offset_minutes = (offset < 0 ? -offset : offset) / 60;
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second, offset < 0 ? '-' : '+', offset_minutes / 60, offset_minutes % 60);
  return text;
}

void DelayMs(int milliseconds) {
  FlushOutput();
  platform::Platform().clock->Sleep(milliseconds);
}

}  // namespace runtime
