// Any bytes from a telnet client into platform::PosixTelnetLink over a socket
// pair, written in chunks whose sizes the first byte chooses and each read
// before the next is written. The keys must be the client's data with the
// protocol taken out (commands, negotiation, sub-negotiation; IAC IAC is one
// 255) and Enter's CR NUL or CR LF folded to one CR.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/posix_telnet.h"

namespace {

constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr std::uint8_t kCr = 13, kLf = 10, kNul = 0;
// MCCP 2's start marker: libtelnet inflates what follows it, so the keys
// after it are not modelled.
constexpr std::uint8_t kCompress2 = 86;
constexpr std::size_t kSubnegotiationLimit = 16384;

// The client's stream as the protocol reads it, the keys the door should get.
// A sub-negotiation is cut off after libtelnet's 16 KB buffer.
class ReferenceTelnet {
 public:
  void Feed(std::uint8_t byte) {
    switch (state_) {
      case State::kData:
        if (byte == kIac) {
          state_ = State::kIac;
        } else {
          Data(byte);
        }
        return;
      case State::kIac:
        Command(byte);
        return;
      case State::kOption:
        state_ = State::kData;
        return;
      case State::kSbOption:
        if (byte == kCompress2) compressed_ = true;
        sb_length_ = 0;
        state_ = State::kSbData;
        return;
      case State::kSbData:
        if (byte == kIac) {
          state_ = State::kSbIac;
        } else if (++sb_length_ > kSubnegotiationLimit) {
          state_ = State::kData;  // an overlong sub-negotiation is cut off here
        }
        return;
      case State::kSbIac:
        if (byte == kSe) {
          state_ = State::kData;
        } else if (byte == kIac) {
          state_ = ++sb_length_ > kSubnegotiationLimit ? State::kData : State::kSbData;
        } else {
          // A protocol error; how libtelnet recovers depends on the option
          // (after a malformed ENVIRON it drops the command byte and reads
          // on in the command state), so the keys after it are not modelled.
          unmodelled_ = true;
          Command(byte);
        }
        return;
    }
  }

  bool modelled() const { return !unmodelled_ && !compressed_; }
  bool compressed() const { return compressed_; }
  const std::string& keys() const { return keys_; }

 private:
  enum class State { kData, kIac, kOption, kSbOption, kSbData, kSbIac };

  void Command(std::uint8_t byte) {
    if (byte == kSb) {
      state_ = State::kSbOption;
    } else if (byte == kWill || byte == kWont || byte == kDo || byte == kDont) {
      state_ = State::kOption;
    } else {
      state_ = State::kData;
      if (byte == kIac) Data(kIac);
    }
  }

  void Data(std::uint8_t byte) {
    const bool tail_of_enter = after_cr_ && (byte == kNul || byte == kLf);
    after_cr_ = byte == kCr;
    if (!tail_of_enter) keys_.push_back(static_cast<char>(byte));
  }

  State state_ = State::kData;
  std::size_t sb_length_ = 0;
  bool after_cr_ = false;
  bool unmodelled_ = false;
  bool compressed_ = false;
  std::string keys_;
};

void Drain(int fd) {
  char buffer[4096];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint32_t chunk_seed = data[0];
  const std::string_view client(reinterpret_cast<const char*>(data + 1), size - 1);

  int ends[2];
  FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "socketpair");
  const platform::UniqueFd far(ends[1]);
  FUZZ_CHECK(::fcntl(far.fd(), F_SETFL, O_NONBLOCK) == 0, "fcntl");
  std::string reason;
  std::unique_ptr<platform::PosixTelnetLink> link =
      platform::PosixTelnetLink::Open(platform::UniqueFd(ends[0]), platform::LinkOptions{}, reason);
  FUZZ_CHECK(link != nullptr, reason);
  Drain(far.fd());

  ReferenceTelnet reference;
  std::string keys;
  std::size_t at = 0;
  while (at < client.size()) {
    // 1 to 64 bytes a chunk, from a small generator the first byte seeds.
    chunk_seed = chunk_seed * 1103515245u + 12345u;
    const std::size_t chunk = std::min<std::size_t>(1 + (chunk_seed >> 16) % 64, client.size() - at);
    const ssize_t put = ::write(far.fd(), client.data() + at, chunk);
    FUZZ_CHECK(put == static_cast<ssize_t>(chunk), "short write to the socket");
    for (std::size_t i = 0; i < chunk; ++i) reference.Feed(static_cast<std::uint8_t>(client[at + i]));
    at += chunk;
    while (link->DataReady()) keys.push_back(static_cast<char>(link->Receive()));
    Drain(far.fd());
    FUZZ_CHECK(link->CarrierDetect(), "the carrier dropped");
  }

  const std::string context = "client \"" + fuzzing::Printable(client) + "\", seed " + std::to_string(data[0]) +
                              ", keys \"" + fuzzing::Printable(keys) + "\"";
  if (reference.modelled()) {
    FUZZ_CHECK(keys == reference.keys(), context + ", expected \"" + fuzzing::Printable(reference.keys()) + "\"");
  } else if (!reference.compressed()) {
    // Whatever the recovery, no byte becomes two keys. (libtelnet 0.21 may
    // read the IAC after the error as an escaped one: a 255 key, which the
    // door ignores like every key above 127.)
    FUZZ_CHECK(keys.size() <= client.size(), context);
  }
  return 0;
}
