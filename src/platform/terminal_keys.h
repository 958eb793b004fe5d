// Turns the bytes a terminal sends for its keys into PC keys. A key without a
// character (cursor keys, Home, F1, ...) becomes two keys, 0 then its PC scan
// code, as the keyboard BIOS reported it. Sequences with modifiers (ESC[1;5A)
// count as the plain key; complete sequences that mean no PC key are dropped
// whole, so their letters never turn into keys.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace platform {

class TerminalKeyDecoder {
 public:
  // Takes the next byte from the terminal; appends the keys it completes.
  void Feed(std::uint8_t byte, std::deque<std::uint8_t>& keys);
  // An escape sequence has begun and waits for its next byte.
  bool Pending() const { return state_ != State::kGround; }
  // No further byte came in time: a lone ESC is the Escape key, and a
  // sequence cut short goes out as the keys that were typed.
  void Expire(std::deque<std::uint8_t>& keys);
  void Reset();

 private:
  enum class State { kGround, kEscape, kCsi, kSs3, kLinuxFunction, kDiscard };

  void Complete(std::uint8_t final_byte, std::deque<std::uint8_t>& keys);

  State state_ = State::kGround;
  std::string held_;  // the sequence so far, from its ESC
};

}  // namespace platform
