// COM1 and COM2 on POSIX, and the wait for input from the console or the
// caller. A port's target is one of:
//   a device path   /dev/ttyS0, /dev/ttyUSB0, /dev/pts/7 (a tty link)
//   fd:N            a descriptor the BBS left open: a tty, or else a stream
//                   link (socket, pipe). The link works on a copy of it, so
//                   N itself stays open; its file status flags are restored.
//   telnet:N        the same, speaking telnet.
// When standard input, output or error is the caller's line itself, the
// console stops reading it, showing the local copy on it, or writing
// diagnostics to it.
#pragma once

#include <memory>
#include <string>

#include "platform/link.h"
#include "platform/posix_console.h"
#include "platform/posix_link.h"
#include "platform/services.h"

namespace platform {

class PosixPorts : public Ports, public Waiter {
 public:
  explicit PosixPorts(PosixConsole& console, LinkOptions options = {});

  // The reason names the port, the target and the cause:
  // "COM1 (/dev/ttyS0): No such file or directory".
  std::unique_ptr<Link> Open(int port, std::string_view target, std::string& reason) override;

  // The target of a port whose line nobody named: the machine's first and
  // second serial ports.
  static std::string DefaultTarget(int port);

  // The line the board names before the call starts (--stdio, a socket):
  // when it is standard error too, diagnostics go to the system log from
  // now on. Open decides the same for every line it opens.
  void ExpectLine(std::string_view target);

  // Waits for the console's input and the last opened link, unless either
  // has ended, and wakes on the break and hangup signals. Returns at once
  // when a key or received byte already waits; -1 waits without a limit.
  // Output is not flushed here; the caller does that before waiting.
  void WaitForInput(int timeout_milliseconds) override;

 private:
  PosixConsole& console_;
  LinkOptions options_;
  std::shared_ptr<PosixLink*> open_link_;
};

}  // namespace platform
