#include "platform/posix_random.h"

#include <errno.h>
#include <sys/random.h>
#include <time.h>

namespace platform {

std::uint64_t PosixRandomSource::Seed() {
  std::uint64_t seed = 0;
  for (;;) {
    const ssize_t got = ::getrandom(&seed, sizeof seed, 0);
    if (got == static_cast<ssize_t>(sizeof seed)) return seed;
    if (got < 0 && errno != EINTR) break;
  }
  timespec real{};
  timespec monotonic{};
  ::clock_gettime(CLOCK_REALTIME, &real);
  ::clock_gettime(CLOCK_MONOTONIC, &monotonic);
  return (static_cast<std::uint64_t>(real.tv_nsec) << 32) ^ static_cast<std::uint64_t>(real.tv_sec) ^
         (static_cast<std::uint64_t>(monotonic.tv_nsec) * 0x9E3779B97F4A7C15ULL);
}

}  // namespace platform
