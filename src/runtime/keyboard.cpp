#include "runtime/keyboard.h"

#include "platform/services.h"
#include "runtime/halt.h"
#include "runtime/std_output.h"

namespace runtime {
namespace {
constexpr int kWaitSliceMs = 1000;
}  // namespace

void CheckBreak() {
  if (platform::Platform().console->BreakPending()) HaltProgram(HaltCode::kBreak);
}

bool LocalKeyPressed() {
  CheckBreak();
  return platform::Platform().console->KeyPressed();
}

std::uint8_t ReadLocalKey() {
  platform::Services& services = platform::Platform();
  while (!LocalKeyPressed()) {
    if (services.console->InputEnded()) HaltProgram(HaltCode::kBreak);
    FlushOutput();
    services.waiter->WaitForInput(kWaitSliceMs);
  }
  const std::uint8_t key = services.console->ReadKey();
  if (key == kCtrlC) HaltProgram(HaltCode::kBreak);
  return key;
}

bool LocalInputEnded() { return platform::Platform().console->InputEnded(); }

}  // namespace runtime
