#include "support/telnet_client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <stdexcept>
#include <system_error>

#include "support/posix_test_io.h"

namespace testing_support {
namespace {

[[noreturn]] void Fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// What this client agrees to: the door's echo and suppressed go-ahead, and
// its own terminal type and window size should the door ask for them.
const telnet_telopt_t kClientOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

const char* CommandName(std::uint8_t command) {
  switch (command) {
    case telnet::kWill:
      return "WILL";
    case telnet::kWont:
      return "WONT";
    case telnet::kDo:
      return "DO";
    case telnet::kDont:
      return "DONT";
    default:
      return "?";
  }
}

void SetNoDelay(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

std::string Describe(const std::vector<TelnetNegotiation>& negotiations) {
  std::string text;
  for (const TelnetNegotiation& n : negotiations) {
    text += (text.empty() ? "" : ", ") + std::string(CommandName(n.command)) + " " + std::to_string(n.option);
  }
  return text.empty() ? "(none)" : text;
}

std::vector<TelnetNegotiation> NegotiationsIn(std::string_view wire, int* sub_negotiations) {
  std::vector<TelnetNegotiation> found;
  int subs = 0;
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(wire[i]); };
  for (std::size_t i = 0; i + 1 < wire.size(); ++i) {
    if (at(i) != telnet::kIac) continue;
    const std::uint8_t command = at(i + 1);
    if (command == telnet::kIac) {
      ++i;  // a data byte 255
    } else if (command >= telnet::kWill && command <= telnet::kDont) {
      if (i + 2 < wire.size()) found.push_back({command, at(i + 2)});
      i += 2;
    } else if (command == telnet::kSb) {
      ++subs;
      std::size_t j = i + 2;
      while (j + 1 < wire.size() && !(at(j) == telnet::kIac && at(j + 1) == telnet::kSe)) {
        j += at(j) == telnet::kIac ? 2 : 1;
      }
      i = j + 1;
    } else {
      ++i;
    }
  }
  if (sub_negotiations != nullptr) *sub_negotiations = subs;
  return found;
}

std::string WindowSizeReport(std::uint16_t columns, std::uint16_t rows) {
  std::string report = {static_cast<char>(telnet::kIac), static_cast<char>(telnet::kSb),
                        static_cast<char>(telnet::kWindowSize)};
  for (const std::uint16_t value : {columns, rows}) {
    for (const auto byte : {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF)}) {
      report.push_back(static_cast<char>(byte));
      if (byte == telnet::kIac) report.push_back(static_cast<char>(byte));
    }
  }
  report.push_back(static_cast<char>(telnet::kIac));
  report.push_back(static_cast<char>(telnet::kSe));
  return report;
}

TelnetClient::TelnetClient(platform::UniqueFd connection, TelnetClientOptions options)
    : options_(std::move(options)), connection_(std::move(connection)) {
  SocketPair user;
  user_line_ = std::move(user.far);
  caller_ = std::make_unique<ScriptedCaller>(std::move(user.near));
  PipePair stop;
  stop_read_ = std::move(stop.read_end);
  stop_write_ = std::move(stop.write_end);

  telnet_ = telnet_init(kClientOptions, &TelnetClient::OnEvent, 0, this);
  if (telnet_ == nullptr) throw std::runtime_error("telnet_init failed");
  {
    std::lock_guard lock(mutex_);
    for (const TelnetNegotiation& offer : options_.offers) telnet_negotiate(telnet_, offer.command, offer.option);
    if (options_.report_unasked) {
      telnet_ttype_is(telnet_, options_.terminal_type.c_str());
      SendWindowSizeLocked(options_.columns, options_.rows);
    }
    FlushWire();
  }
  relay_ = std::thread([this] { Relay(); });
}

TelnetClient::~TelnetClient() {
  if (relay_.joinable()) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(stop_write_.fd(), &byte, 1);
    relay_.join();
  }
  telnet_free(telnet_);
}

void TelnetClient::OnEvent(telnet_t* telnet, telnet_event_t* event, void* self) {
  TelnetClient& client = *static_cast<TelnetClient*>(self);
  switch (event->type) {
    case TELNET_EV_DATA:
      client.data_.append(event->data.buffer, event->data.size);
      client.WriteToUser({event->data.buffer, event->data.size});
      break;
    case TELNET_EV_SEND:
      client.outgoing_.append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_DO:
      if (event->neg.telopt == TELNET_TELOPT_NAWS) {
        client.SendWindowSizeLocked(client.options_.columns, client.options_.rows);
      }
      break;
    case TELNET_EV_TTYPE:
      if (event->ttype.cmd == TELNET_TTYPE_SEND) telnet_ttype_is(telnet, client.options_.terminal_type.c_str());
      break;
    default:
      break;
  }
}

void TelnetClient::Relay() {
  for (;;) {
    std::array<pollfd, 3> fds{};
    std::size_t count = 0;
    fds[count++] = {stop_read_.fd(), POLLIN, 0};
    {
      std::lock_guard lock(mutex_);
      if (!door_closed_) fds[count++] = {connection_.fd(), POLLIN, 0};
      if (!user_closed_) fds[count++] = {user_line_.fd(), POLLIN, 0};
    }
    if (::poll(fds.data(), count, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    std::lock_guard lock(mutex_);
    for (std::size_t i = 1; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == user_line_.fd()) {
        ForwardKeys();
        continue;
      }
      std::array<char, 4096> buffer;
      const ssize_t got = ::recv(connection_.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (got <= 0) {
        // The door hung up: the user's screen goes dark.
        door_closed_ = true;
        ::shutdown(user_line_.fd(), SHUT_WR);
        continue;
      }
      wire_.append(buffer.data(), static_cast<std::size_t>(got));
      telnet_recv(telnet_, buffer.data(), static_cast<std::size_t>(got));
      FlushWire();
    }
  }
}

void TelnetClient::ForwardKeys() {
  while (!user_closed_) {
    std::array<char, 256> keys;
    const ssize_t got = ::recv(user_line_.fd(), keys.data(), keys.size(), MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (got <= 0) {
      // The user hung up: the connection closes from this side, and what the
      // door still sends is read until it closes too.
      user_closed_ = true;
      ::shutdown(connection_.fd(), SHUT_WR);
      break;
    }
    if (door_closed_) continue;
    for (ssize_t i = 0; i < got; ++i) SendKey(static_cast<std::uint8_t>(keys[static_cast<std::size_t>(i)]));
  }
}

void TelnetClient::SendKey(std::uint8_t key) {
  // Enter as the protocol's end of line; a 255 key is doubled by libtelnet.
  if (key == '\r') {
    const char enter[2] = {'\r', options_.enter == TelnetEnter::kCrNul ? '\0' : '\n'};
    telnet_send(telnet_, enter, 2);
  } else {
    const char c = static_cast<char>(key);
    telnet_send(telnet_, &c, 1);
  }
  outgoing_ += options_.after_each_key;
  FlushWire();
}

void TelnetClient::SendWindowSizeLocked(std::uint16_t columns, std::uint16_t rows) {
  outgoing_ += WindowSizeReport(columns, rows);
}

void TelnetClient::SendWindowSize(std::uint16_t columns, std::uint16_t rows) {
  std::lock_guard lock(mutex_);
  ForwardKeys();
  SendWindowSizeLocked(columns, rows);
  FlushWire();
}

void TelnetClient::SendTerminalType() {
  std::lock_guard lock(mutex_);
  ForwardKeys();
  telnet_ttype_is(telnet_, options_.terminal_type.c_str());
  FlushWire();
}

void TelnetClient::FlushWire() {
  if (outgoing_.empty()) return;
  if (options_.byte_per_write) {
    for (const char byte : outgoing_) WriteToDoor({&byte, 1});
  } else {
    WriteToDoor(outgoing_);
  }
  outgoing_.clear();
}

void TelnetClient::WriteToDoor(std::string_view bytes) {
  while (!bytes.empty() && !door_closed_ && !user_closed_) {
    const ssize_t put = ::send(connection_.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;  // the door has gone; its end shows in the relay
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

void TelnetClient::WriteToUser(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::send(user_line_.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

std::string TelnetClient::Wire() const {
  std::lock_guard lock(mutex_);
  return wire_;
}

std::string TelnetClient::Data() const {
  std::lock_guard lock(mutex_);
  return data_;
}

TcpLoopback::TcpLoopback() {
  platform::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.IsOpen()) Fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listener.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Fail("bind");
  if (::listen(listener.fd(), 1) != 0) Fail("listen");
  if (::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) Fail("getsockname");
  client.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!client.IsOpen()) Fail("socket");
  if (::connect(client.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Fail("connect");
  server.Reset(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!server.IsOpen()) Fail("accept");
  // Keys and echoes one at a time, as a telnet server and client set it.
  SetNoDelay(client.fd());
  SetNoDelay(server.fd());
}

}  // namespace testing_support
