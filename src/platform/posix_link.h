// The caller's line on POSIX. A transport moves bytes over one descriptor,
// non-blocking, and decides when the carrier is lost: end of input, a write
// error, a hangup, the modem's DCD line, or a line that takes nothing for the
// stall limit. PosixLink puts the door's queues on top; it is the base of
// every kind of line: a stream (socket, pipe, any descriptor), a tty (serial
// device or pty), and filtered ones such as telnet, which override Send and
// TakeReceived and keep the same transports.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/link.h"
#include "platform/posix_output.h"
#include "platform/unique_fd.h"

namespace platform {

struct LinkOptions {
  // A line that takes no byte for this long has lost its caller.
  int stall_timeout_milliseconds = 60'000;
};

// Bytes over any descriptor, never waiting in a read or write. The open file
// of an inherited descriptor is the board's too, so its status flags are
// never changed: a socket is read and written with MSG_DONTWAIT, a tty or
// pipe through a non-blocking open of its own (/proc/self/fd/N), and what
// cannot be had so (a pty master, whose second open would make a new pty)
// after a poll. On a TCP socket TCP_NODELAY is set for its lifetime.
class StreamTransport {
 public:
  StreamTransport(UniqueFd fd, LinkOptions options);
  virtual ~StreamTransport();
  StreamTransport(const StreamTransport&) = delete;
  StreamTransport& operator=(const StreamTransport&) = delete;

  // Writes all of bytes, waiting while the line is full; returns how many
  // the line took, fewer only when the carrier is lost before or during the
  // write (the rest is dropped). A hangup signal ends the wait for a full
  // line.
  std::size_t WriteAll(std::span<const std::uint8_t> bytes);
  // What the line takes of bytes, and of more after them, now, without
  // waiting; 0 when it is full or the carrier is lost (a write that fails
  // loses it). Every write to the line is this one.
  std::size_t WriteNow(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> more = {});
  // Waits until a line that took less than it was offered has room again,
  // but not past the stall limit counted from deadline (0: from now, which
  // it then stores); false when the carrier is lost meanwhile.
  bool WaitForRoom(std::int64_t& deadline);
  // One non-blocking read; 0 when nothing waits or the carrier is lost.
  std::size_t ReadAvailable(std::span<std::uint8_t> into);
  // Looks for a hangup at most once per kProbeIntervalMilliseconds, so
  // asking before every byte makes no system call.
  bool CarrierDetect();
  bool CarrierLost() const { return lost_; }
  // -1 once the carrier is lost.
  int PollFd() const { return lost_ ? -1 : fd_.fd(); }

  // How the descriptor is read and written, chosen once from what it is,
  // as a shared descriptor is written.
  using Access = PosixOutput::Writes;
  Access access() const { return access_; }

  static constexpr int kProbeIntervalMilliseconds = 100;

 protected:
  int fd() const { return fd_.fd(); }
  void DropCarrier() { lost_ = true; }
  // The rate-limited check behind CarrierDetect.
  virtual void Probe();

 private:
  void ChooseAccess();
  // The one write (of bytes, then more) and the one read of the line;
  // EAGAIN when it would wait.
  FdTransfer PutSome(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> more);
  FdTransfer TakeSome(std::span<std::uint8_t> into);

  UniqueFd fd_;
  LinkOptions options_;
  Access access_ = Access::kPollFirst;
  bool nagle_turned_off_ = false;
  bool lost_ = false;
  bool full_ = false;  // the last write took less than it was offered
  std::int64_t next_probe_ = 0;
};

// Bytes on their way to the line, in a ring: the line takes them from the
// front and new ones go on at the back, so nothing that waits is moved. An
// empty ring starts again at its beginning, so short texts keep to its
// first page.
class OutputRing {
 public:
  explicit OutputRing(std::size_t capacity) : bytes_(new std::uint8_t[capacity]), capacity_(capacity) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == capacity_; }
  // Puts as much of bytes as there is room for; returns how many.
  std::size_t Put(std::span<const std::uint8_t> bytes);
  void Put(std::uint8_t byte) {
    bytes_[Back()] = byte;
    ++size_;
  }
  // The oldest bytes that lie in one piece, and those after them that went
  // on at the beginning of the storage.
  std::span<const std::uint8_t> Front() const {
    return {bytes_.get() + start_, std::min(size_, capacity_ - start_)};
  }
  std::span<const std::uint8_t> Wrapped() const { return {bytes_.get(), size_ - Front().size()}; }
  // The line took count bytes from the front.
  void Drop(std::size_t count);
  void Clear() { start_ = size_ = 0; }

 private:
  // Where the next byte goes.
  std::size_t Back() const { return start_ + size_ < capacity_ ? start_ + size_ : start_ + size_ - capacity_; }

  std::unique_ptr<std::uint8_t[]> bytes_;  // left uninitialised, its pages made as used
  std::size_t capacity_;
  std::size_t start_ = 0;
  std::size_t size_ = 0;
};

// A serial device or pty, in raw mode for its lifetime. Speed, parity,
// character size and flow control stay as the BBS set them. Where the modem
// lines can be read, a dropped DCD is a lost carrier; a pty has none and
// keeps its carrier until the other side hangs up.
class TtyTransport final : public StreamTransport {
 public:
  // Null with the reason when the descriptor is no terminal.
  static std::unique_ptr<TtyTransport> Create(UniqueFd fd, LinkOptions options, std::string& reason);
  ~TtyTransport() override;
  bool HasModemLines() const { return has_modem_lines_; }

 private:
  TtyTransport(UniqueFd fd, LinkOptions options, const termios& saved, bool has_modem_lines);
  void Probe() override;

  termios saved_{};
  bool restore_ = false;
  bool has_modem_lines_ = false;
};

// The door's queues over a transport: Send gathers up to kOutputQueueSize
// bytes before writing, DataReady reads what has arrived. A screen's block
// goes to the line from the sender's own bytes, after what was queued
// before it, as the line takes it: the line then holds it in its own
// buffer while the door makes the next block, and no byte of a screen is
// copied twice. After the carrier is lost, sending and flushing discard
// silently. What is still queued when the link goes is flushed first. Enter
// comes as one CR on every line: a NUL or LF right after a CR is the rest of
// it, as clients send CR NUL or CR LF.
class PosixLink : public Link {
 public:
  ~PosixLink() override;
  PosixLink(const PosixLink&) = delete;
  PosixLink& operator=(const PosixLink&) = delete;

  void Send(std::uint8_t byte) override {
    if (output_.full()) MakeRoom();
    if (transport_->CarrierLost()) return;
    output_.Put(byte);
  }
  std::size_t SendBytes(std::span<const std::uint8_t> bytes) override { return QueueOutput(bytes); }
  void Flush() override;
  bool DataReady() override;
  std::uint8_t Receive() override;
  bool CarrierDetect() override;
  bool CarrierLost() const override { return transport_->CarrierLost(); }
  std::string_view Kind() const override { return kind_; }
  void SetKind(std::string_view kind) { kind_ = kind; }

  // For the waiter: the descriptor to poll (-1 once the carrier is lost), and
  // whether received bytes already wait.
  int PollFd() const { return transport_->PollFd(); }
  bool InputBuffered() const { return input_position_ < input_.size(); }
  // The slot is cleared when the link goes, so its holder never keeps a
  // dangling pointer, whichever of the two ends first.
  void SetRegistration(std::shared_ptr<PosixLink*> slot);

  // The queue holds this much: the texts between two key waits, which go
  // out in one write; when it is full, the line is waited for only until it
  // has room.
  static constexpr std::size_t kOutputQueueSize = 1 << 18;
  // A piece this large goes to the line straight from the sender's bytes:
  // a screen's block, not a prompt.
  static constexpr std::size_t kStraightWriteBytes = 1 << 14;

 protected:
  explicit PosixLink(std::unique_ptr<StreamTransport> transport);
  // Bytes as they came off the line; a plain line takes them all as data.
  virtual void TakeReceived(std::span<const std::uint8_t> raw) { AppendInput(raw); }
  // Returns how many bytes were queued before the carrier was lost.
  std::size_t QueueOutput(std::span<const std::uint8_t> bytes);
  // The caller's keys, Enter folded into one CR.
  void AppendInput(std::span<const std::uint8_t> data);
  StreamTransport& transport() { return *transport_; }

 private:
  // Waits until the line takes some of a full queue.
  void MakeRoom();

  std::unique_ptr<StreamTransport> transport_;
  OutputRing output_{kOutputQueueSize};
  std::vector<std::uint8_t> input_;
  std::size_t input_position_ = 0;
  bool after_cr_ = false;  // the last key was a CR: a NUL or LF now is its tail
  std::shared_ptr<PosixLink*> registration_;
  std::string kind_ = "fd";
};

// A socket, pipe or any other descriptor.
class PosixStreamLink final : public PosixLink {
 public:
  explicit PosixStreamLink(UniqueFd fd, LinkOptions options = {});
};

// A serial device or pty.
class PosixTtyLink final : public PosixLink {
 public:
  // Null with the reason when the descriptor cannot be made a raw tty.
  static std::unique_ptr<PosixTtyLink> Open(UniqueFd fd, LinkOptions options, std::string& reason);
  bool HasModemLines() const { return tty_.HasModemLines(); }

 private:
  explicit PosixTtyLink(std::unique_ptr<TtyTransport> transport);
  const TtyTransport& tty_;
};

}  // namespace platform
