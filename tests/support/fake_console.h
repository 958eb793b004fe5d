// The local console of a test: keys typed in advance, everything written
// kept, and the signals raised by hand.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace testing_support {

class FakeConsole : public platform::Console {
 public:
  bool KeyPressed() override { return !keys_.empty(); }
  std::uint8_t ReadKey() override;
  // Once the typed keys are used up, no more will come, unless told otherwise.
  bool InputEnded() override { return keys_.empty() && scheduled_.empty() && !more_keys_may_come_; }

  platform::DosError Write(std::span<const std::uint8_t> bytes) override;
  platform::DosError WriteLocalCopy(std::span<const std::uint8_t> bytes) override;
  platform::DosError Flush() override;
  void WriteDiagnostic(std::string_view line) override { diagnostics_.append(line).append("\n"); }
  // The standard-error lines, each ended by LF, without the program's name.
  const std::string& diagnostics() const { return diagnostics_; }

  bool BreakPending() override { return break_pending_; }
  bool HangupPending() override { return hangup_pending_; }

  void Type(std::string_view keys) { keys_.insert(keys_.end(), keys.begin(), keys.end()); }
  // The keys are typed when the fake clock reaches at_ms (see FakeWaiter);
  // until then more keys may come.
  void TypeAt(std::int64_t at_ms, std::string_view keys) { scheduled_[at_ms].append(keys); }
  std::int64_t NextScheduled() const { return scheduled_.empty() ? -1 : scheduled_.begin()->first; }
  void ReleaseDue(std::int64_t now_ms);
  void SetMoreKeysMayCome(bool value) { more_keys_may_come_ = value; }
  void RaiseBreak() { break_pending_ = true; }
  void RaiseHangup() { hangup_pending_ = true; }
  // Every write from the given total byte count on fails with error.
  void FailWritesFrom(std::size_t byte_count, platform::DosError error) {
    fail_from_ = byte_count;
    fail_error_ = error;
  }

  // Everything written, in order: the local copies and standard output.
  const std::string& screen() const { return screen_; }
  // What was written to standard output alone.
  const std::string& stdout_only() const { return stdout_only_; }
  void ClearScreen() { screen_.clear(); stdout_only_.clear(); }
  int flushes() const { return flushes_; }
  bool has_unflushed() const { return unflushed_; }

 private:
  platform::DosError Append(std::span<const std::uint8_t> bytes, bool local_copy);

  std::deque<std::uint8_t> keys_;
  std::map<std::int64_t, std::string> scheduled_;
  bool more_keys_may_come_ = false;
  bool break_pending_ = false;
  bool hangup_pending_ = false;
  std::string screen_;
  std::string stdout_only_;
  std::string diagnostics_;
  std::size_t fail_from_ = SIZE_MAX;
  platform::DosError fail_error_ = 0;
  int flushes_ = 0;
  bool unflushed_ = false;
};

}  // namespace testing_support
