// Any bytes from the local terminal through platform::TerminalKeyDecoder,
// with pauses (where a waiting sequence expires) at places the first byte
// chooses. A 0 key is always the first half of a PC key and followed by a
// scan code the decoder knows; text without an escape passes unchanged but
// for its NULs, which are no key.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/terminal_keys.h"

namespace {

constexpr std::uint8_t kEsc = 27;

// The scan codes of the keys without a character that a terminal can send.
const std::set<std::uint8_t> kScanCodes = {15, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 71,  72,
                                           73, 75, 77, 79, 80, 81, 82, 83, 133, 134};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint32_t pause_seed = data[0];
  const std::string_view typed(reinterpret_cast<const char*>(data + 1), size - 1);

  platform::TerminalKeyDecoder decoder;
  std::deque<std::uint8_t> keys;
  std::size_t expiries = 0;
  for (const char c : typed) {
    decoder.Feed(static_cast<std::uint8_t>(c), keys);
    pause_seed = pause_seed * 1103515245u + 12345u;
    if (decoder.Pending() && (pause_seed >> 16) % 4 == 0) {
      decoder.Expire(keys);
      ++expiries;
      FUZZ_CHECK(!decoder.Pending(), "still pending after a pause");
    }
  }
  if (decoder.Pending()) {
    decoder.Expire(keys);
    ++expiries;
  }
  FUZZ_CHECK(!decoder.Pending(), "still pending at the end");

  const std::string got(keys.begin(), keys.end());
  const std::string context = "typed \"" + fuzzing::Printable(typed) + "\", seed " + std::to_string(data[0]) +
                              ", keys \"" + fuzzing::Printable(got) + "\"";
  FUZZ_CHECK(keys.size() <= typed.size() + expiries, context);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] != 0) continue;
    FUZZ_CHECK(i + 1 < keys.size() && kScanCodes.count(keys[i + 1]) != 0, context + ", at " + std::to_string(i));
    ++i;  // the scan code is not a key of its own
  }
  if (typed.find(static_cast<char>(kEsc)) == std::string_view::npos) {
    std::string expected(typed);
    std::erase(expected, '\0');
    FUZZ_CHECK(got == expected, context);
  }
  return 0;
}
