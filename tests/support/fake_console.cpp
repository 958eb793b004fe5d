#include "support/fake_console.h"

namespace testing_support {

std::uint8_t FakeConsole::ReadKey() {
  const std::uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

void FakeConsole::ReleaseDue(std::int64_t now_ms) {
  while (!scheduled_.empty() && scheduled_.begin()->first <= now_ms) {
    Type(scheduled_.begin()->second);
    scheduled_.erase(scheduled_.begin());
  }
}

platform::DosError FakeConsole::Append(std::span<const std::uint8_t> bytes, bool local_copy) {
  for (const std::uint8_t byte : bytes) {
    if (screen_.size() >= fail_from_) return fail_error_;
    screen_.push_back(static_cast<char>(byte));
    if (!local_copy) stdout_only_.push_back(static_cast<char>(byte));
  }
  unflushed_ = unflushed_ || !bytes.empty();
  return platform::kNoError;
}

platform::DosError FakeConsole::Write(std::span<const std::uint8_t> bytes) { return Append(bytes, false); }

platform::DosError FakeConsole::WriteLocalCopy(std::span<const std::uint8_t> bytes) {
  return Append(bytes, true);
}

platform::DosError FakeConsole::Flush() {
  ++flushes_;
  unflushed_ = false;
  return platform::kNoError;
}

}  // namespace testing_support
