// All the fakes of the platform layer in one place, installed for one test.
#pragma once

#include <vector>

#include "platform/services.h"
#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/fake_file_system.h"
#include "support/fake_link.h"

namespace testing_support {

// Waits advance the fake clock instead of blocking, up to the next keys the
// caller is scheduled to type.
class FakeWaiter : public platform::Waiter {
 public:
  FakeWaiter(FakeClock& clock, FakeConsole& console, FakeLine& line)
      : clock_(clock), console_(console), line_(line) {}
  // -1 waits for the next key or signal, however long.
  void WaitForInput(int timeout_milliseconds) override;
  int waits() const { return waits_; }
  // The limit of every wait that blocked, in order.
  const std::vector<int>& timeouts() const { return timeouts_; }

 private:
  FakeClock& clock_;
  FakeConsole& console_;
  FakeLine& line_;
  int waits_ = 0;
  std::vector<int> timeouts_;
};

// Seeds that differ from game to game, the same in every run.
class FakeRandomSource : public platform::RandomSource {
 public:
  std::uint64_t Seed() override { return 0x5DEECE66DULL * ++seeds_; }
  int seeds() const { return static_cast<int>(seeds_); }

 private:
  std::uint64_t seeds_ = 0;
};

class FakePlatform {
 public:
  FakePlatform();
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  // Installs the fakes as the program's platform services.
  void Install();

  FakeClock clock;
  FakeConsole console;
  FakeFileSystem files{&clock};
  FakeLine line{clock};
  FakePorts ports{line};
  FakeWaiter waiter{clock, console, line};
  FakeRandomSource random;
};

}  // namespace testing_support
