#include "platform/posix_link.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "platform/posix_calls.h"
#include "platform/posix_signals.h"

namespace platform {

StreamTransport::StreamTransport(UniqueFd fd, LinkOptions options) : fd_(std::move(fd)), options_(options) {
  ChooseAccess();
  // A screen goes out in blocks, the last of them short: Nagle's algorithm
  // would hold that one back until the client's delayed acknowledgement,
  // tens of milliseconds or more, and a key's echo after it the same.
  bool no_delay = false;
  if (GetTcpNoDelay(fd_.fd(), no_delay) == 0 && !no_delay && SetTcpNoDelay(fd_.fd(), true) == 0) {
    nagle_turned_off_ = true;
  }
}

StreamTransport::~StreamTransport() {
  // The socket's options belong to the socket, which an inherited
  // descriptor shares with whoever handed it over.
  if (nagle_turned_off_) SetTcpNoDelay(fd_.fd(), false);
}

void StreamTransport::ChooseAccess() {
  // Read as well as written: the copy keeps the line's access mode, since a
  // pipe opened for both would be its own reader and never see its end.
  UniqueFd own;
  access_ = PosixOutput::ChooseWrites(fd_.fd(), -1, own).value_or(Access::kPollFirst);
  if (own.IsOpen()) fd_ = std::move(own);
}

FdTransfer StreamTransport::PutSome(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> more) {
  switch (access_) {
    case Access::kSocket:
      return more.empty() ? SendSomeNow(fd_.fd(), bytes) : SendSomeOfNow(fd_.fd(), bytes, more);
    case Access::kPollFirst: {
      // After a poll, a pipe takes PIPE_BUF bytes without blocking.
      short revents = 0;
      if (PollOne(fd_.fd(), POLLOUT, 0, revents) != 0 || revents == 0) return {0, EAGAIN};
      if (bytes.empty()) bytes = more;
      return WriteSome(fd_.fd(), bytes.first(std::min<std::size_t>(bytes.size(), PIPE_BUF)));
    }
    case Access::kPlain:
    case Access::kNonBlocking:
      break;
  }
  return more.empty() ? WriteSome(fd_.fd(), bytes) : WriteSomeOf(fd_.fd(), bytes, more);
}

FdTransfer StreamTransport::TakeSome(std::span<std::uint8_t> into) {
  switch (access_) {
    case Access::kSocket:
      return ReceiveSomeNow(fd_.fd(), into);
    case Access::kPollFirst: {
      short revents = 0;
      if (PollOne(fd_.fd(), POLLIN, 0, revents) != 0 || revents == 0) return {0, EAGAIN};
      break;
    }
    case Access::kPlain:
    case Access::kNonBlocking:
      break;
  }
  return ReadSome(fd_.fd(), into);
}

std::size_t StreamTransport::WriteNow(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> more) {
  if (lost_ || bytes.size() + more.size() == 0) return 0;
  const FdTransfer put = PutSome(bytes, more);
  full_ = put.bytes < bytes.size() + more.size();
  if (put.bytes > 0) return put.bytes;
  // EPIPE, EIO, ECONNRESET: the other side is gone.
  if (put.error != 0 && put.error != EAGAIN && put.error != EWOULDBLOCK) lost_ = true;
  return 0;
}

bool StreamTransport::WaitForRoom(std::int64_t& deadline) {
  // After a hangup signal there is no one left to wait for (the signal also
  // interrupts the poll).
  while (!lost_ && full_) {
    const std::int64_t now = MonotonicMilliseconds();
    if (deadline == 0) deadline = now + options_.stall_timeout_milliseconds;
    if (now >= deadline || HangupSignalled()) {
      lost_ = true;
      break;
    }
    short revents = 0;
    const int error = PollOne(fd_.fd(), POLLOUT, static_cast<int>(deadline - now), revents);
    if ((error != 0 && error != EINTR) ||
        ((revents & (POLLHUP | POLLNVAL)) != 0 && (revents & POLLOUT) == 0)) {
      lost_ = true;
    } else if ((revents & POLLOUT) != 0) {
      full_ = false;
    }
  }
  return !lost_;
}

std::size_t StreamTransport::WriteAll(std::span<const std::uint8_t> bytes) {
  // A line that was full is waited for first rather than refused again;
  // the stall limit counts from the last byte it took.
  std::int64_t deadline = 0;
  std::size_t taken = 0;
  while (taken < bytes.size() && WaitForRoom(deadline)) {
    const std::size_t put = WriteNow(bytes.subspan(taken));
    taken += put;
    if (put > 0) deadline = 0;
  }
  return taken;
}

std::size_t StreamTransport::ReadAvailable(std::span<std::uint8_t> into) {
  if (lost_) return 0;
  const FdTransfer got = TakeSome(into);
  if (got.bytes > 0) return got.bytes;
  // The end of input, or an error (EIO from a pty whose master closed).
  if (got.error != EAGAIN && got.error != EWOULDBLOCK) lost_ = true;
  return 0;
}

bool StreamTransport::CarrierDetect() {
  if (lost_) return false;
  // Asked before every text sent: the coarse clock is plenty for the interval.
  const std::int64_t now = CoarseMonotonicMilliseconds();
  if (now >= next_probe_) {
    next_probe_ = now + kProbeIntervalMilliseconds;
    Probe();
  }
  return !lost_;
}

void StreamTransport::Probe() {
  short revents = 0;
  // POLLHUP and POLLERR come whatever is asked; POLLRDHUP is a peer that
  // closed a socket which is still readable.
  if (PollOne(fd_.fd(), POLLRDHUP, 0, revents) == 0 &&
      (revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) != 0) {
    lost_ = true;
  }
}

std::unique_ptr<TtyTransport> TtyTransport::Create(UniqueFd fd, LinkOptions options, std::string& reason) {
  termios saved{};
  if (const int error = GetTerminalAttributes(fd.fd(), saved); error != 0) {
    reason = ErrorText(error);
    return nullptr;
  }
  int lines = 0;
  const bool has_modem_lines = GetModemLines(fd.fd(), lines) == 0;
  std::unique_ptr<TtyTransport> transport(new TtyTransport(std::move(fd), options, saved, has_modem_lines));

  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (const int error = SetTerminalAttributes(transport->fd(), raw); error != 0) {
    reason = ErrorText(error);
    return nullptr;
  }
  transport->restore_ = true;
  return transport;
}

TtyTransport::TtyTransport(UniqueFd fd, LinkOptions options, const termios& saved, bool has_modem_lines)
    : StreamTransport(std::move(fd), options), saved_(saved), has_modem_lines_(has_modem_lines) {}

TtyTransport::~TtyTransport() {
  if (restore_) SetTerminalAttributes(fd(), saved_);
}

void TtyTransport::Probe() {
  StreamTransport::Probe();
  if (CarrierLost() || !has_modem_lines_) return;
  int lines = 0;
  if (GetModemLines(fd(), lines) != 0 || (lines & TIOCM_CD) == 0) DropCarrier();
}

std::size_t OutputRing::Put(std::span<const std::uint8_t> bytes) {
  const std::size_t count = std::min(bytes.size(), capacity_ - size_);
  const std::size_t back = Back();
  const std::size_t first = std::min(count, capacity_ - back);
  std::memcpy(bytes_.get() + back, bytes.data(), first);
  if (first < count) std::memcpy(bytes_.get(), bytes.data() + first, count - first);
  size_ += count;
  return count;
}

void OutputRing::Drop(std::size_t count) {
  size_ -= count;
  start_ += count;
  if (start_ >= capacity_) start_ -= capacity_;
  if (size_ == 0) start_ = 0;
}

PosixLink::PosixLink(std::unique_ptr<StreamTransport> transport) : transport_(std::move(transport)) {}

PosixLink::~PosixLink() {
  Flush();
  if (registration_ && *registration_ == this) *registration_ = nullptr;
}

void PosixLink::SetRegistration(std::shared_ptr<PosixLink*> slot) {
  registration_ = std::move(slot);
  if (registration_) *registration_ = this;
}

std::size_t PosixLink::QueueOutput(std::span<const std::uint8_t> bytes) {
  if (transport_->CarrierLost()) return 0;
  if (bytes.size() >= kStraightWriteBytes) {
    Flush();
    return transport_->WriteAll(bytes);
  }
  std::size_t taken = 0;
  while (taken < bytes.size() && !transport_->CarrierLost()) {
    if (output_.full()) {
      MakeRoom();
      continue;
    }
    taken += output_.Put(bytes.subspan(taken));
  }
  return taken;
}

void PosixLink::MakeRoom() {
  std::int64_t deadline = 0;
  while (output_.full() && transport_->WaitForRoom(deadline)) {
    output_.Drop(transport_->WriteNow(output_.Front(), output_.Wrapped()));
  }
  if (transport_->CarrierLost()) output_.Clear();
}

void PosixLink::AppendInput(std::span<const std::uint8_t> data) {
  constexpr std::uint8_t kCr = 13;
  for (const std::uint8_t byte : data) {
    const bool tail_of_enter = after_cr_ && (byte == 0 || byte == '\n');
    after_cr_ = byte == kCr;
    if (!tail_of_enter) input_.push_back(byte);
  }
}


void PosixLink::Flush() {
  while (!output_.empty() && transport_->WriteAll(output_.Front()) == output_.Front().size()) {
    output_.Drop(output_.Front().size());
  }
  output_.Clear();
}

bool PosixLink::DataReady() {
  if (InputBuffered()) return true;
  input_.clear();
  input_position_ = 0;
  std::array<std::uint8_t, 512> buffer;
  const std::size_t got = transport_->ReadAvailable(buffer);
  if (got > 0) TakeReceived(std::span<const std::uint8_t>(buffer).first(got));
  return InputBuffered();
}

std::uint8_t PosixLink::Receive() {
  if (!DataReady()) return 0;
  return input_[input_position_++];
}

bool PosixLink::CarrierDetect() { return transport_->CarrierDetect(); }

PosixStreamLink::PosixStreamLink(UniqueFd fd, LinkOptions options)
    : PosixLink(std::make_unique<StreamTransport>(std::move(fd), options)) {}

std::unique_ptr<PosixTtyLink> PosixTtyLink::Open(UniqueFd fd, LinkOptions options, std::string& reason) {
  std::unique_ptr<TtyTransport> transport = TtyTransport::Create(std::move(fd), options, reason);
  if (!transport) return nullptr;
  return std::unique_ptr<PosixTtyLink>(new PosixTtyLink(std::move(transport)));
}

PosixTtyLink::PosixTtyLink(std::unique_ptr<TtyTransport> tty)
    : PosixLink(std::move(tty)), tty_(static_cast<const TtyTransport&>(transport())) {}

}  // namespace platform
