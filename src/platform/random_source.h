// Seeds for the games' draws, from a source the caller cannot foresee.
#pragma once

#include <cstdint>

namespace platform {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual std::uint64_t Seed() = 0;
};

}  // namespace platform
