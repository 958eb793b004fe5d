#include "platform/posix_platform.h"

namespace platform {

PosixPlatform::PosixPlatform(LocalKeys local_keys) : console_(0, 1, 2, local_keys), ports_(console_) {
  console_.SetShowCp437(PosixConsole::Cp437DisplayByDefault(1));
}

PosixPlatform::~PosixPlatform() {
  console_.Flush();
  console_.Restore();
}

Services PosixPlatform::services() {
  Services services;
  services.console = &console_;
  services.clock = &clock_;
  services.files = &files_;
  services.ports = &ports_;
  services.waiter = &ports_;
  services.random = &random_;
  return services;
}

}  // namespace platform
