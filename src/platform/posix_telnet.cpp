#include "platform/posix_telnet.h"

#include <libtelnet.h>

#include <cstring>
#include <utility>

namespace platform {
namespace {

constexpr std::uint8_t kIac = 255;

// We echo and suppress go-ahead; the client may suppress its go-ahead too.
// libtelnet refuses every option not listed here.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

PosixTelnetLink::PosixTelnetLink(UniqueFd fd, LinkOptions options)
    : PosixLink(std::make_unique<StreamTransport>(std::move(fd), options)) {}

std::unique_ptr<PosixTelnetLink> PosixTelnetLink::Open(UniqueFd fd, LinkOptions options, std::string& reason) {
  std::unique_ptr<PosixTelnetLink> link(new PosixTelnetLink(std::move(fd), options));
  link->telnet_ = telnet_init(kOptions, OnEvent, 0, link.get());
  if (link->telnet_ == nullptr) {
    reason = "cannot start the telnet protocol";
    return nullptr;
  }
  telnet_negotiate(link->telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(link->telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  link->Flush();
  return link;
}

PosixTelnetLink::~PosixTelnetLink() {
  Flush();
  if (telnet_ != nullptr) telnet_free(telnet_);
}

void PosixTelnetLink::Send(std::uint8_t byte) { SendBytes({&byte, 1}); }

std::size_t PosixTelnetLink::SendBytes(std::span<const std::uint8_t> bytes) {
  if (CarrierLost()) return 0;
  // What telnet_send does, a 255 sent twice so the client takes it as data,
  // but finding the 255s with memchr rather than byte by byte: screens go
  // out in runs. No compression is ever agreed, so nothing else is to do.
  const std::size_t size = bytes.size();
  while (!bytes.empty()) {
    const void* iac = std::memchr(bytes.data(), kIac, bytes.size());
    const std::size_t run =
        iac == nullptr ? bytes.size() : static_cast<std::size_t>(static_cast<const std::uint8_t*>(iac) - bytes.data()) + 1;
    QueueOutput(bytes.first(run));
    if (iac != nullptr) QueueOutput({&kIac, 1});
    bytes = bytes.subspan(run);
  }
  return CarrierLost() ? 0 : size;
}

void PosixTelnetLink::TakeReceived(std::span<const std::uint8_t> raw) {
  // Answers to the client's negotiation are only queued: this runs inside
  // the check for a waiting key, which must never wait for a full line. They
  // go out at the next flush, before the door's next wait at the latest.
  telnet_recv(telnet_, reinterpret_cast<const char*>(raw.data()), raw.size());
}

void PosixTelnetLink::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  PosixTelnetLink& link = *static_cast<PosixTelnetLink*>(self);
  switch (event->type) {
    case TELNET_EV_DATA:
      link.AppendInput({reinterpret_cast<const std::uint8_t*>(event->data.buffer), event->data.size});
      break;
    case TELNET_EV_SEND:
      link.QueueOutput({reinterpret_cast<const std::uint8_t*>(event->data.buffer), event->data.size});
      break;
    default:
      // Commands, negotiation and sub-negotiation never become keys.
      break;
  }
}

}  // namespace platform
