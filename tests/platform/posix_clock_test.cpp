#include "platform/posix_clock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>

#include <optional>
#include <string>

#include "support/posix_test_io.h"

namespace {

using platform::PosixClock;
using platform::TimeOfDay;
using testing_support::NowMilliseconds;
using testing_support::ProcessCpuTime;
using testing_support::ScopedEnv;

int SecondOfDay(const TimeOfDay& t) { return t.hour * 3600 + t.minute * 60 + t.second; }

int LocalSecondOfDay(time_t at) {
  tm local{};
  localtime_r(&at, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

// Distance on the 24-hour circle, so a test across midnight still passes.
int Apart(int a, int b) {
  const int d = a > b ? a - b : b - a;
  return d > 43200 ? 86400 - d : d;
}

// The zone strings need no zone database: a name and an offset west of UTC.
TEST(PosixClock, NowIsTheLocalTimeOfDay) {
  for (const char* zone : {"UTC0", "XST-5:30", "YST+9", "ZST-13"}) {
    ScopedEnv tz("TZ", std::string(zone));
    tzset();
    PosixClock clock;
    for (int i = 0; i < 3; ++i) {
      const time_t before = time(nullptr);
      const TimeOfDay now = clock.Now();
      EXPECT_LE(Apart(SecondOfDay(now), LocalSecondOfDay(before)), 1) << "zone " << zone;
      EXPECT_LT(now.hour, 24);
      EXPECT_LT(now.minute, 60);
      EXPECT_LT(now.second, 60);
      EXPECT_LT(now.hundredths, 100);
    }
  }
  tzset();
}

TEST(PosixClock, TimeAdvancesInHundredths) {
  PosixClock clock;
  const auto centis = [](const TimeOfDay& t) { return SecondOfDay(t) * 100 + t.hundredths; };
  // Enough calls over 1.2 s to pass at least one second boundary from cache.
  // The first and last readings are bracketed by the monotonic clock, so a
  // thread held off the CPU between them widens the bounds, not the error.
  const double before_first = NowMilliseconds();
  int previous = centis(clock.Now());
  const double after_first = NowMilliseconds();
  const int first = previous;
  double before_last = 0;
  double after_last = 0;
  while (after_last - after_first < 1200) {
    before_last = NowMilliseconds();
    const int now = centis(clock.Now());
    after_last = NowMilliseconds();
    if (now < previous) {
      ASSERT_GT(previous - now, 8000000) << "time went back";  // only over midnight
    }
    previous = now;
  }
  const int elapsed = (previous - first + 8640000) % 8640000;
  // The coarse clock lags by up to a system tick (at most 10 ms) at either end.
  EXPECT_GE(elapsed, static_cast<int>((before_last - after_first) / 10) - 2);
  EXPECT_LE(elapsed, static_cast<int>((after_last - before_first) / 10) + 2);
  const time_t wall = time(nullptr);
  EXPECT_LE(Apart(SecondOfDay(clock.Now()), LocalSecondOfDay(wall)), 1);
}

TEST(PosixClock, SleepLastsAtLeastTheTimeWithoutSpinning) {
  PosixClock clock;
  for (int ms : {0, 1, 20, 300}) {
    const auto cpu_before = ProcessCpuTime();
    const testing_support::ThreadTimes times = testing_support::ThisThreadTimes();
    const double start = NowMilliseconds();
    clock.Sleep(ms);
    const double slept = NowMilliseconds() - start;
    const double blocked = testing_support::BlockedMillisecondsSince(start, times);
    const auto cpu = ProcessCpuTime() - cpu_before;
    EXPECT_GE(slept, ms) << ms << " ms";
    // Time spent waiting for a CPU is the machine's, not the sleep's.
    EXPECT_LT(blocked, ms + 50) << ms << " ms";
    EXPECT_LT(cpu.count(), 10'000) << ms << " ms: " << cpu.count() << " us of CPU";
  }
}

volatile sig_atomic_t alarms = 0;
void CountAlarm(int) { alarms = alarms + 1; }

TEST(PosixClock, SleepRunsOnThroughSignals) {
  struct sigaction action {};
  action.sa_handler = CountAlarm;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: each alarm interrupts the sleep
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &old), 0);
  itimerval every_20ms{{0, 20'000}, {0, 20'000}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every_20ms, nullptr), 0);

  PosixClock clock;
  alarms = 0;
  const testing_support::ThreadTimes times = testing_support::ThisThreadTimes();
  const double start = NowMilliseconds();
  clock.Sleep(250);
  const double slept = NowMilliseconds() - start;
  const double blocked = testing_support::BlockedMillisecondsSince(start, times);

  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_GE(alarms, 5);
  EXPECT_GE(slept, 250);
  EXPECT_LT(blocked, 300);
}

}  // namespace
