// The caller's line: a serial port, a pty, a socket or a telnet session, as
// COM1 or COM2. Bytes are queued and go out when the line can take them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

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
  // What the line is, for the sysop's records: "serial", "pty", "socket",
  // "telnet" or "fd" (any other descriptor).
  virtual std::string_view Kind() const = 0;
};

// The caller's line as COM1 or COM2 (port 0 or 1). The target says what the
// line is on the host; its forms are the implementation's (a device path,
// an inherited descriptor...).
class Ports {
 public:
  virtual ~Ports() = default;
  // Opens the line, or returns null with a one-line reason that names the
  // port and the target.
  virtual std::unique_ptr<Link> Open(int port, std::string_view target, std::string& reason) = 0;
};

}  // namespace platform
