#include "support/fake_link.h"

namespace testing_support {

void FakeLine::ReleaseDue() {
  while (!scheduled_.empty() && scheduled_.begin()->first <= clock_.now_ms()) {
    Type(scheduled_.begin()->second);
    scheduled_.erase(scheduled_.begin());
  }
}

void FakeLink::Send(std::uint8_t byte) {
  if (!line_.carrier_) return;
  line_.sent_.push_back(static_cast<char>(byte));
  line_.unflushed_ = true;
  if (line_.sent_.size() >= line_.drop_after_) line_.carrier_ = false;
  if (line_.sent_.size() == line_.call_after_ && line_.after_sent_) {
    const std::function<void()> action = std::move(line_.after_sent_);
    line_.after_sent_ = nullptr;
    action();
  }
}

std::size_t FakeLink::SendBytes(std::span<const std::uint8_t> bytes) {
  std::size_t taken = 0;
  for (const std::uint8_t byte : bytes) {
    if (!line_.carrier_) break;
    Send(byte);
    ++taken;
  }
  return taken;
}

void FakeLink::Flush() {
  if (line_.unflushed_ && line_.hold_ms_ > 0) {
    line_.clock_.Advance(line_.hold_ms_);
    line_.hold_ms_ = 0;
  }
  ++line_.flushes_;
  line_.unflushed_ = false;
}

bool FakeLink::DataReady() {
  if (++line_.data_checks_ == line_.end_at_data_check_) line_.carrier_ = false;
  return line_.HasInput();
}

std::uint8_t FakeLink::Receive() {
  const std::uint8_t byte = line_.incoming_.front();
  line_.incoming_.pop_front();
  return byte;
}

bool FakeLink::CarrierDetect() {
  ++line_.carrier_checks_;
  return line_.carrier_;
}

std::unique_ptr<platform::Link> FakePorts::Open(int port, std::string_view target, std::string& reason) {
  opened_target_ = target;
  if (!fail_reason_.empty()) {
    reason = fail_reason_;
    return nullptr;
  }
  opened_port_ = port;
  return std::make_unique<FakeLink>(line_);
}

}  // namespace testing_support
