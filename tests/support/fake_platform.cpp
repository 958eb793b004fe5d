#include "support/fake_platform.h"

#include <algorithm>

namespace testing_support {

void FakeWaiter::WaitForInput(int timeout_milliseconds) {
  ++waits_;
  if (console_.KeyPressed() || line_.HasInput() || console_.BreakPending() || console_.HangupPending()) return;
  if (line_.hangs_up_when_keys_run_out() && line_.NextScheduled() < 0) {
    line_.DropCarrier();
    return;
  }
  std::int64_t wake = clock_.now_ms() + timeout_milliseconds;
  for (const std::int64_t next : {line_.NextScheduled(), console_.NextScheduled()}) {
    if (next >= 0) wake = std::min(wake, std::max(next, clock_.now_ms()));
  }
  clock_.Advance(wake - clock_.now_ms());
  line_.ReleaseDue();
  console_.ReleaseDue(clock_.now_ms());
}

FakePlatform::FakePlatform() = default;

FakePlatform::~FakePlatform() { platform::InstallServices(platform::Services{}); }

void FakePlatform::Install() {
  platform::Services services;
  services.console = &console;
  services.clock = &clock;
  services.files = &files;
  services.ports = &ports;
  services.waiter = &waiter;
  services.random = &random;
  platform::InstallServices(services);
}

}  // namespace testing_support
