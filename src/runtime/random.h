// The random generator of the games, seeded from the system's random source
// and the time of day.
#pragma once

#include <cstdint>
#include <span>

namespace runtime {

// 0 to n - 1; 0 when n is not positive.
int RandomBelow(int n);
void SeedRandomFromClock();

// For tests: the next draws are taken from draws, in order, instead of the
// generator (each must be below the n it is drawn for). Empty ends it.
void ScriptRandomDraws(std::span<const int> draws);

}  // namespace runtime
