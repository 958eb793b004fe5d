// Preloaded into the program by tests that need the same draws in every run:
// the kernel's random source becomes a counter, so each seed of a call still
// differs from the last, and every call draws alike.
#include <sys/random.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {
std::uint64_t calls = 0;
}  // namespace

extern "C" ssize_t getrandom(void* buffer, std::size_t length, unsigned int) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  for (std::size_t i = 0; i < length; i += sizeof(std::uint64_t)) {
    const std::uint64_t word = ++calls * 0x9E3779B97F4A7C15ULL;
    std::memcpy(bytes + i, &word, length - i < sizeof word ? length - i : sizeof word);
  }
  return static_cast<ssize_t>(length);
}
