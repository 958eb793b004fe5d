// The caller's line: a serial port, a pty, a socket or a telnet session, as
// COM1 or COM2. Bytes are queued and go out when the line can take them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class Link {
 public:
  virtual ~Link() = default;
  // Queues one byte for the caller.
  virtual void Send(std::uint8_t byte) = 0;
  // Pushes queued bytes out; gives up and drops the carrier when the line
  // takes nothing for a long time.
  virtual void Flush() = 0;
  // A received byte waits; never blocks.
  virtual bool DataReady() = 0;
  // The next received byte; only after DataReady() said so.
  virtual std::uint8_t Receive() = 0;
  // The caller is still connected. Cheap enough to ask before every byte.
  virtual bool CarrierDetect() = 0;
};

// The machine's serial ports, by DOS number: 0 is COM1, 1 is COM2.
class Ports {
 public:
  virtual ~Ports() = default;
  // Opens the port, or returns null with a one-line reason.
  virtual std::unique_ptr<Link> Open(int port, std::string& reason) = 0;
};

}  // namespace platform
