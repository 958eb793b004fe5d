// The caller's side of a test: what the door sent, what the caller types
// (at once or at a later time of the fake clock), and when the carrier drops.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/link.h"
#include "support/fake_clock.h"

namespace testing_support {

class FakeLine {
 public:
  explicit FakeLine(FakeClock& clock) : clock_(clock) {}

  void Type(std::string_view keys) { incoming_.insert(incoming_.end(), keys.begin(), keys.end()); }
  // Keys typed and not read are gone, as at the end of a call.
  void ClearInput() {
    incoming_.clear();
    scheduled_.clear();
  }
  // The keys arrive when the fake clock reaches at_ms.
  void TypeAt(std::int64_t at_ms, std::string_view keys) { scheduled_[at_ms].append(keys); }
  void DropCarrier() { carrier_ = false; }
  // The next caller, on the same line.
  void RaiseCarrier() { carrier_ = true; }
  void DropCarrierAfterSent(std::size_t byte_count) { drop_after_ = byte_count; }
  // Runs action once, right after the byte_count-th byte reaches the caller:
  // a fault that strikes at a chosen point of the door's output.
  void CallAfterSent(std::size_t byte_count, std::function<void()> action) {
    call_after_ = byte_count;
    after_sent_ = std::move(action);
  }
  // The count-th check for received bytes finds the end of input, as a read
  // does when the caller has just hung up: the carrier drops then.
  void EndInputAtDataCheck(int count) { end_at_data_check_ = count; }
  // The next flush of queued bytes takes this long, as on a line that flow
  // control holds back.
  void HoldNextFlush(std::int64_t milliseconds) { hold_ms_ = milliseconds; }
  // The caller hangs up once the door waits for a key and none is left to come.
  void HangUpWhenKeysRunOut() { hang_up_when_keys_run_out_ = true; }
  bool hangs_up_when_keys_run_out() const { return hang_up_when_keys_run_out_; }

  const std::string& sent() const { return sent_; }
  void ClearSent() { sent_.clear(); }
  bool carrier() const { return carrier_; }
  int carrier_checks() const { return carrier_checks_; }
  int flushes() const { return flushes_; }
  bool has_unflushed() const { return unflushed_; }

  // The time of the next scheduled keys, or -1.
  std::int64_t NextScheduled() const { return scheduled_.empty() ? -1 : scheduled_.begin()->first; }
  void ReleaseDue();
  bool HasInput() {
    ReleaseDue();
    return !incoming_.empty();
  }

 private:
  friend class FakeLink;
  FakeClock& clock_;
  std::deque<std::uint8_t> incoming_;
  std::map<std::int64_t, std::string> scheduled_;
  std::string sent_;
  bool carrier_ = true;
  std::size_t drop_after_ = SIZE_MAX;
  std::size_t call_after_ = SIZE_MAX;
  std::function<void()> after_sent_;
  bool hang_up_when_keys_run_out_ = false;
  std::int64_t hold_ms_ = 0;
  int data_checks_ = 0;
  int end_at_data_check_ = -1;
  int carrier_checks_ = 0;
  int flushes_ = 0;
  bool unflushed_ = false;
};

class FakeLink : public platform::Link {
 public:
  explicit FakeLink(FakeLine& line) : line_(line) {}
  void Send(std::uint8_t byte) override;
  std::size_t SendBytes(std::span<const std::uint8_t> bytes) override;
  void Flush() override;
  bool DataReady() override;
  std::uint8_t Receive() override;
  bool CarrierDetect() override;
  bool CarrierLost() const override { return !line_.carrier_; }
  std::string_view Kind() const override { return "socket"; }

 private:
  FakeLine& line_;
};

class FakePorts : public platform::Ports {
 public:
  explicit FakePorts(FakeLine& line) : line_(line) {}
  std::unique_ptr<platform::Link> Open(int port, std::string_view target, std::string& reason) override;

  void FailOpen(std::string reason) { fail_reason_ = std::move(reason); }
  int opened_port() const { return opened_port_; }
  // The target the door asked for.
  const std::string& opened_target() const { return opened_target_; }

 private:
  FakeLine& line_;
  std::string fail_reason_;
  int opened_port_ = -1;
  std::string opened_target_;
};

}  // namespace testing_support
