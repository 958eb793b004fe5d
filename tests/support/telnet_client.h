// A caller's telnet program, for calls to the real program over a telnet
// connection. It sits where a real client sits: the door's connection on one
// side, on the other a plain line that a ScriptedCaller uses as keyboard and
// screen. A thread relays between them, speaking the protocol with libtelnet:
// it answers the door's offers, offers options of its own and sends their
// sub-negotiations (asked for or not), turns Enter into CR NUL or CR LF, and
// keeps both every byte that came over the wire and the data bytes the
// protocol yields, which are what the caller's screen gets.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"
#include "support/caller.h"

struct telnet_t;
union telnet_event_t;

namespace testing_support {

// The protocol's bytes and the options the tests use.
namespace telnet {
inline constexpr std::uint8_t kSe = 240;
inline constexpr std::uint8_t kNop = 241;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kIac = 255;

inline constexpr std::uint8_t kEcho = 1;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kStatus = 5;
inline constexpr std::uint8_t kTerminalType = 24;
inline constexpr std::uint8_t kWindowSize = 31;
inline constexpr std::uint8_t kTerminalSpeed = 32;
inline constexpr std::uint8_t kLineMode = 34;
inline constexpr std::uint8_t kNewEnvironment = 39;
}  // namespace telnet

// One negotiation: IAC with WILL, WONT, DO or DONT, and the option.
struct TelnetNegotiation {
  std::uint8_t command = 0;
  std::uint8_t option = 0;
  bool operator==(const TelnetNegotiation&) const = default;
};
std::string Describe(const std::vector<TelnetNegotiation>& negotiations);

// The negotiations in bytes sent over a telnet connection, in order, read
// without libtelnet; sub_negotiations gets how many sub-negotiations there were.
std::vector<TelnetNegotiation> NegotiationsIn(std::string_view wire, int* sub_negotiations = nullptr);

// The window-size report (NAWS) as it goes over the wire.
std::string WindowSizeReport(std::uint16_t columns, std::uint16_t rows);

enum class TelnetEnter { kCrNul, kCrLf };

struct TelnetClientOptions {
  TelnetEnter enter = TelnetEnter::kCrNul;
  // Sent when the connection opens, as a real client does before anything
  // has come: WILL TERMINAL-TYPE, WILL NAWS and whatever else is listed.
  std::vector<TelnetNegotiation> offers = {{telnet::kWill, telnet::kTerminalType},
                                           {telnet::kWill, telnet::kWindowSize}};
  // Right after the offers, the terminal type and window size without
  // waiting to be asked.
  bool report_unasked = true;
  std::string terminal_type = "ANSI";
  std::uint16_t columns = 80;
  std::uint16_t rows = 25;
  // Wire bytes sent after every key (or Enter) the caller types: a client
  // that reports its window while the user types.
  std::string after_each_key;
  // Each wire byte in a write of its own, so the door gets Enter in pieces.
  bool byte_per_write = false;
};

class TelnetClient {
 public:
  // connection: the client's end of the door's connection.
  explicit TelnetClient(platform::UniqueFd connection, TelnetClientOptions options = {});
  ~TelnetClient();
  TelnetClient(const TelnetClient&) = delete;
  TelnetClient& operator=(const TelnetClient&) = delete;

  // The user: sees the data bytes, types keys ("\r" is Enter). HangUp on it
  // closes the connection.
  ScriptedCaller& caller() { return *caller_; }

  // Unasked reports, as a client sends them when its window or terminal
  // changes; keys typed before go out first.
  void SendWindowSize(std::uint16_t columns, std::uint16_t rows);
  void SendTerminalType();

  // Every byte from the door as it came, and the data bytes in it.
  std::string Wire() const;
  std::string Data() const;

 private:
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void Relay();
  // With mutex_ held: the keys waiting on the user's line go out.
  void ForwardKeys();
  void SendKey(std::uint8_t key);
  void SendWindowSizeLocked(std::uint16_t columns, std::uint16_t rows);
  void FlushWire();
  void WriteToDoor(std::string_view bytes);
  void WriteToUser(std::string_view bytes);

  TelnetClientOptions options_;
  platform::UniqueFd connection_;
  platform::UniqueFd user_line_;  // the relay's end of the user's line
  platform::UniqueFd stop_read_;
  platform::UniqueFd stop_write_;
  std::unique_ptr<ScriptedCaller> caller_;

  mutable std::mutex mutex_;
  telnet_t* telnet_ = nullptr;
  std::string outgoing_;  // wire bytes libtelnet made, not yet written
  std::string wire_;
  std::string data_;
  bool door_closed_ = false;
  bool user_closed_ = false;
  std::thread relay_;
};

// A TCP connection over the loopback interface, both ends, as a board's
// telnet server holds it after accept.
struct TcpLoopback {
  TcpLoopback();  // throws when none can be made
  platform::UniqueFd client;
  platform::UniqueFd server;
};

}  // namespace testing_support
