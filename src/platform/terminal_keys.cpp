#include "platform/terminal_keys.h"

#include <string_view>

namespace platform {
namespace {

constexpr std::uint8_t kEsc = 27;
// Longer than any key sequence; anything longer is swallowed to its end.
constexpr std::size_t kMaxSequence = 32;

// PC scan codes of the keys without a character.
constexpr std::uint8_t kF1 = 59;
constexpr std::uint8_t kHome = 71;
constexpr std::uint8_t kUp = 72;
constexpr std::uint8_t kPageUp = 73;
constexpr std::uint8_t kLeft = 75;
constexpr std::uint8_t kRight = 77;
constexpr std::uint8_t kEnd = 79;
constexpr std::uint8_t kDown = 80;
constexpr std::uint8_t kPageDown = 81;
constexpr std::uint8_t kInsert = 82;
constexpr std::uint8_t kDelete = 83;
constexpr std::uint8_t kShiftTab = 15;
constexpr std::uint8_t kF11 = 133;
constexpr std::uint8_t kF12 = 134;

bool IsParameterByte(std::uint8_t b) { return b >= 0x20 && b <= 0x3F; }
bool IsFinalByte(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

void PushExtended(std::uint8_t scan, std::deque<std::uint8_t>& keys) {
  keys.push_back(0);
  keys.push_back(scan);
}

// Scan code of a letter-final key: ESC [ x or ESC O x; 0 for none.
std::uint8_t LetterKey(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return kF1;
    case 'Q': return kF1 + 1;
    case 'R': return kF1 + 2;
    case 'S': return kF1 + 3;
    default: return 0;
  }
}

// Scan code of ESC [ n ~; 0 for none.
std::uint8_t TildeKey(int number) {
  switch (number) {
    case 1: case 7: return kHome;
    case 2: return kInsert;
    case 3: return kDelete;
    case 4: case 8: return kEnd;
    case 5: return kPageUp;
    case 6: return kPageDown;
    case 11: case 12: case 13: case 14: case 15: return static_cast<std::uint8_t>(kF1 + number - 11);
    case 17: case 18: case 19: case 20: case 21: return static_cast<std::uint8_t>(kF1 + 5 + number - 17);
    case 23: return kF11;
    case 24: return kF12;
    default: return 0;
  }
}

// The first number of digits-and-semicolons parameters, -1 when absent, -2
// when the parameters hold anything else (private markers, intermediates).
int FirstParameter(std::string_view parameters) {
  int value = -1;
  bool first = true;
  for (char c : parameters) {
    if (c == ';') {
      first = false;
    } else if (c >= '0' && c <= '9') {
      if (first) value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 1000) return -2;
    } else {
      return -2;
    }
  }
  return value;
}

}  // namespace

void TerminalKeyDecoder::Reset() {
  state_ = State::kGround;
  held_.clear();
}

void TerminalKeyDecoder::Feed(std::uint8_t byte, std::deque<std::uint8_t>& keys) {
  switch (state_) {
    case State::kGround:
      if (byte == kEsc) {
        state_ = State::kEscape;
        held_.assign(1, static_cast<char>(kEsc));
      } else if (byte != 0) {
        keys.push_back(byte);
      }
      // A NUL (Ctrl-@ or Ctrl-Space) would read as the first half of a PC
      // key and make the next key its scan code; it stands for no key.
      return;

    case State::kEscape:
      if (byte == '[') {
        state_ = State::kCsi;
        held_.push_back('[');
      } else if (byte == 'O') {
        state_ = State::kSs3;
        held_.push_back('O');
      } else {
        // ESC then a character, as Alt sends it: the Escape key, then the byte.
        keys.push_back(kEsc);
        Reset();
        Feed(byte, keys);
      }
      return;

    case State::kCsi:
      if (held_.size() == 2 && byte == '[') {
        state_ = State::kLinuxFunction;  // the Linux console's ESC [ [ A .. E
      } else if (IsParameterByte(byte)) {
        held_.push_back(static_cast<char>(byte));
        if (held_.size() > kMaxSequence) state_ = State::kDiscard;
      } else if (IsFinalByte(byte)) {
        Complete(byte, keys);
      } else {
        // A control byte cuts the sequence off; it counts on its own.
        Reset();
        Feed(byte, keys);
      }
      return;

    case State::kSs3:
      if (byte >= '0' && byte <= '9' && held_.size() < kMaxSequence) {
        held_.push_back(static_cast<char>(byte));  // an old modifier form, ESC O 5 P
      } else if (IsFinalByte(byte)) {
        Complete(byte, keys);
      } else {
        Reset();
        Feed(byte, keys);
      }
      return;

    case State::kLinuxFunction:
      if (byte >= 'A' && byte <= 'E') PushExtended(static_cast<std::uint8_t>(kF1 + byte - 'A'), keys);
      Reset();
      return;

    case State::kDiscard:
      if (IsFinalByte(byte)) {
        Reset();
      } else if (!IsParameterByte(byte)) {
        Reset();
        Feed(byte, keys);
      }
      return;
  }
}

void TerminalKeyDecoder::Complete(std::uint8_t final_byte, std::deque<std::uint8_t>& keys) {
  const bool csi = state_ == State::kCsi;
  const std::string_view parameters = std::string_view(held_).substr(2);
  Reset();

  if (!csi) {
    if (const std::uint8_t scan = LetterKey(final_byte); scan != 0) {
      PushExtended(scan, keys);
      return;
    }
    // The keypad in application mode sends its characters this way.
    static constexpr std::string_view kKeypad = "*+,-./0123456789";
    if (final_byte == 'M') {
      keys.push_back('\r');
    } else if (final_byte >= 'j' && final_byte <= 'y') {
      keys.push_back(static_cast<std::uint8_t>(kKeypad[final_byte - 'j']));
    }
    return;
  }

  const int number = FirstParameter(parameters);
  if (number == -2) return;
  std::uint8_t scan = 0;
  if (final_byte == '~') {
    scan = TildeKey(number);
  } else if (final_byte == 'Z') {
    scan = kShiftTab;
  } else {
    scan = LetterKey(final_byte);
  }
  if (scan != 0) PushExtended(scan, keys);
}

void TerminalKeyDecoder::Expire(std::deque<std::uint8_t>& keys) {
  if (state_ != State::kDiscard) {
    for (char c : held_) keys.push_back(static_cast<std::uint8_t>(c));
    if (state_ == State::kLinuxFunction) keys.push_back('[');
  }
  Reset();
}

}  // namespace platform
