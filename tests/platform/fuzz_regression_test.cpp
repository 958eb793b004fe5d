// Inputs the fuzz targets found that the platform layer got wrong.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "platform/terminal_keys.h"
#include "support/posix_test_io.h"

namespace platform {
namespace {

using testing_support::Bytes;

struct NulCase {
  const char* name;
  std::string typed;
  std::string keys;
};

// A NUL from the terminal (Ctrl-@, Ctrl-Space) used to become a lone 0 key,
// which reads as the first half of a PC key: the key after it turned into a
// scan code, so a cut-off sequence followed by "H" or "P" came out as the Up
// or Down arrow.
TEST(TerminalKeyDecoderRegression, NulIsNoKeyAndNeverStartsAPcKey) {
  const NulCase cases[] = {
      {"between letters", Bytes({'a', 0, 'b'}), "ab"},
      {"alone", Bytes({0}), ""},
      {"before a cursor key", Bytes({0, 27, '[', 'A'}), Bytes({0, 72})},
      {"cutting a CSI sequence before H", Bytes({27, '[', 0, 'H'}), "H"},
      {"cutting an SS3 sequence before P", Bytes({27, 'O', 0, 'P'}), "P"},
      {"after a lone escape", Bytes({27, 0, 'x'}), Bytes({27, 'x'})},
  };
  for (const NulCase& c : cases) {
    TerminalKeyDecoder decoder;
    std::deque<std::uint8_t> keys;
    for (const char byte : c.typed) decoder.Feed(static_cast<std::uint8_t>(byte), keys);
    if (decoder.Pending()) decoder.Expire(keys);
    EXPECT_EQ(std::string(keys.begin(), keys.end()), c.keys) << c.name;
  }
}

}  // namespace
}  // namespace platform
