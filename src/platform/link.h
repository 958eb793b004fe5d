// The caller's line: a serial port, a pty, a socket or a telnet session, as
// COM1 or COM2. Bytes are queued and go out when the line can take them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform {

class Link {
 public:
  virtual ~Link() = default;
  // Queues one byte for the caller.
  virtual void Send(std::uint8_t byte) = 0;
  // Queues bytes for the caller; returns how many were taken before the
  // carrier was lost (all of them while it holds).
  virtual std::size_t SendBytes(std::span<const std::uint8_t> bytes) = 0;
  // Pushes queued bytes out; gives up and drops the carrier when the line
  // takes nothing for a long time.
  virtual void Flush() = 0;
  // A received byte waits; never blocks.
  virtual bool DataReady() = 0;
  // The next received byte; only after DataReady() said so.
  virtual std::uint8_t Receive() = 0;
  // The caller is still connected. Looks at the line now and then, so it is
  // cheap enough to ask often.
  virtual bool CarrierDetect() = 0;
  // The carrier is already known to be gone; never looks at the line, so it
  // costs nothing before every byte.
  virtual bool CarrierLost() const = 0;
};

// The machine's serial ports, by DOS number: 0 is COM1, 1 is COM2.
class Ports {
 public:
  virtual ~Ports() = default;
  // Opens the port, or returns null with a one-line reason.
  virtual std::unique_ptr<Link> Open(int port, std::string& reason) = 0;
};

}  // namespace platform
