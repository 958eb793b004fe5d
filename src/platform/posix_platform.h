// Everything the program runs on under POSIX, in one object for main(): the
// console on standard input and output, the clock, the files and the ports.
// It lives for the whole run; ending it gives the terminal its settings back.
#pragma once

#include "platform/posix_clock.h"
#include "platform/posix_console.h"
#include "platform/posix_files.h"
#include "platform/posix_ports.h"
#include "platform/posix_random.h"
#include "platform/services.h"

namespace platform {

class PosixPlatform {
 public:
  explicit PosixPlatform(LocalKeys local_keys = LocalKeys::kWhenAllowed);
  ~PosixPlatform();
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  // Every service but the link, which the door opens itself.
  Services services();
  PosixConsole& console() { return console_; }
  PosixPorts& ports() { return ports_; }

 private:
  PosixConsole console_;
  PosixClock clock_;
  PosixFileSystem files_;
  PosixPorts ports_;
  PosixRandomSource random_;
};

}  // namespace platform
