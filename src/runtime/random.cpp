#include "runtime/random.h"

#include <vector>

#include "platform/services.h"

namespace runtime {
namespace {

std::uint64_t state = 0;
std::vector<int> scripted;
std::size_t next_scripted = 0;

// splitmix64: small, fast and well spread, even for nearby seeds such as
// successive hundredths of a second.
std::uint64_t NextRandom() {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

int RandomBelow(int n) {
  if (next_scripted < scripted.size()) return scripted[next_scripted++];
  if (n <= 0) return 0;
  // The high bits times n: an even spread without a modulo bias worth noting.
  const unsigned __int128 wide = static_cast<unsigned __int128>(NextRandom() >> 32) * static_cast<unsigned>(n);
  return static_cast<int>(wide >> 32);
}

void SeedRandomFromClock() {
  const platform::TimeOfDay now = platform::Platform().clock->Now();
  state = (((std::uint64_t{now.hour} * 60 + now.minute) * 60 + now.second) * 100) + now.hundredths;
  // The time alone repeats for games keyed in one burst, and a caller can
  // read it off one game to foresee the next.
  if (platform::RandomSource* random = platform::Platform().random) state ^= random->Seed();
}

void ScriptRandomDraws(std::span<const int> draws) {
  scripted.assign(draws.begin(), draws.end());
  next_scripted = 0;
}

}  // namespace runtime
