#include "support/fake_platform.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace testing_support {

void FakeWaiter::WaitForInput(int timeout_milliseconds) {
  ++waits_;
  if (console_.KeyPressed() || line_.HasInput() || console_.BreakPending() || console_.HangupPending()) return;
  if (line_.hangs_up_when_keys_run_out() && line_.NextScheduled() < 0) {
    line_.DropCarrier();
    return;
  }
  timeouts_.push_back(timeout_milliseconds);
  std::int64_t wake = timeout_milliseconds < 0 ? INT64_MAX : clock_.now_ms() + timeout_milliseconds;
  for (const std::int64_t next : {line_.NextScheduled(), console_.NextScheduled()}) {
    if (next >= 0) wake = std::min(wake, std::max(next, clock_.now_ms()));
  }
  // The real wait would never end: fail the test rather than hang it.
  if (wake == INT64_MAX) throw std::logic_error("a wait without a limit, and nothing will ever come");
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
