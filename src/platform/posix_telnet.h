// The caller's line as a telnet session, for boards that hand the door the
// caller's connected socket. What reaches the door is what a modem caller
// would have typed: option negotiation and sub-negotiation are taken out of
// the key stream, Enter's CR NUL or CR LF becomes one CR, and a 255 byte
// sent to the caller is doubled so the client does not read it as a command.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/posix_link.h"

struct telnet_t;
union telnet_event_t;

namespace platform {

class PosixTelnetLink final : public PosixLink {
 public:
  // Takes the descriptor over and offers WILL ECHO and WILL SUPPRESS-GO-AHEAD.
  static std::unique_ptr<PosixTelnetLink> Open(UniqueFd fd, LinkOptions options, std::string& reason);
  ~PosixTelnetLink() override;

  void Send(std::uint8_t byte) override;
  std::size_t SendBytes(std::span<const std::uint8_t> bytes) override;

 protected:
  void TakeReceived(std::span<const std::uint8_t> raw) override;

 private:
  explicit PosixTelnetLink(UniqueFd fd, LinkOptions options);
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);

  telnet_t* telnet_ = nullptr;
};

}  // namespace platform
