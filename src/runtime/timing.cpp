#include "runtime/timing.h"

#include "platform/services.h"
#include "runtime/std_output.h"

namespace runtime {

platform::TimeOfDay GetTimeOfDay() { return platform::Platform().clock->Now(); }

void DelayMs(int milliseconds) {
  FlushOutput();
  platform::Platform().clock->Sleep(milliseconds);
}

}  // namespace runtime
