// The platform services the program runs on, installed once at start by the
// real program (POSIX) or by a test (fakes). Nothing above this layer reaches
// the operating system any other way.
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/link.h"
#include "platform/random_source.h"

namespace platform {

// Blocks until a key may wait at the console or the open link, or the
// timeout passes; also wakes on a signal. Used by every key wait.
class Waiter {
 public:
  virtual ~Waiter() = default;
  virtual void WaitForInput(int timeout_milliseconds) = 0;
};

struct Services {
  Console* console = nullptr;
  Clock* clock = nullptr;
  FileSystem* files = nullptr;
  Ports* ports = nullptr;
  Waiter* waiter = nullptr;
  RandomSource* random = nullptr;  // unset: the games seed from the clock alone
  Link* link = nullptr;  // the caller's line once the door has opened it
};

namespace internal {
inline Services installed_services;
}  // namespace internal

// The installed services; every field but link must be set before use.
inline Services& Platform() { return internal::installed_services; }
inline void InstallServices(const Services& services) { internal::installed_services = services; }

}  // namespace platform
