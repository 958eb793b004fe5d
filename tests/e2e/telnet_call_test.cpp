// Calls to the real program over telnet, as a board with a telnet front end
// runs the door: the accepted connection handed over as a descriptor with
// DOOR_COM1=telnet:N, a telnet client at the far end. What the client's
// protocol layer passes on must be exactly the call a modem caller would
// have had, whatever the client negotiates and however it sends Enter.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "casino/user_record.h"
#include "runtime/real48.h"
#include "support/caller.h"
#include "support/casino_script.h"
#include "support/door_node.h"
#include "support/posix_test_io.h"
#include "support/process.h"
#include "support/telnet_client.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::ChildSetup;
using testing_support::DoorNode;
using testing_support::ExitStatus;
using testing_support::GameResult;
using testing_support::Printable;
using testing_support::Tail;
using testing_support::WithoutLineEnds;
using testing_support::ReadMenu;
using testing_support::ScriptedCaller;
using testing_support::StripAnsi;
using testing_support::TelnetClient;
using testing_support::TelnetClientOptions;
using testing_support::TelnetEnter;
using testing_support::TelnetNegotiation;
using testing_support::TempDir;
namespace telnet = testing_support::telnet;

constexpr const char* kNormalReport = "Program terminated\r\nHalt code = 0\r\nNormal Termination\r\n";
constexpr const char* kPressAnyKeyAt22_33 = "\x1b[22;33H\x1b[0;1;32;40mPress Any Key";
constexpr int kLinkDescriptor = 5;
constexpr std::size_t kCallerSlot = 1;  // ANN SMITH: 3000 K over 10 downloads, 50 minutes banked
constexpr double kKPerDownload = 300;

const std::string kWillEchoWillSga = testing_support::Bytes({255, 251, 1, 255, 251, 3});

struct Door {
  std::unique_ptr<ChildProcess> process;
  platform::UniqueFd console_keys;  // the sysop's keyboard, left alone
};

Door StartDoor(const TempDir& dir, platform::UniqueFd connection) {
  ChildSetup setup;
  setup.directory = dir.path();
  setup.environment = {{"DOOR_COM1", "telnet:" + std::to_string(kLinkDescriptor)}, {"DOOR_COM2", std::nullopt}};
  setup.descriptors.emplace_back(kLinkDescriptor, std::move(connection));
  testing_support::PipePair keys;
  setup.standard_input = std::move(keys.read_end);
  Door door;
  door.console_keys = std::move(keys.write_end);
  door.process = std::make_unique<ChildProcess>(std::move(setup));
  return door;
}

DoorNode TelnetNode() {
  DoorNode node;
  node.port = "COM1";
  return node;
}

// The user file with the caller's record as a door that settled at these
// tallies writes it.
std::string UserFileAfter(const DoorNode& node, std::int32_t download_k, std::int16_t time_bank) {
  std::string bytes = node.UserFileBytes();
  const auto at = static_cast<std::ptrdiff_t>(kCallerSlot * casino::kUserRecordSize);
  casino::UserRecordImage record;
  std::copy_n(bytes.begin() + at, record.bytes.size(), record.bytes.begin());
  record.SetDownloadK(runtime::Real48::FromInt32(download_k));
  record.SetDownloads(static_cast<std::int16_t>(std::lround(download_k / kKPerDownload)));
  record.SetTimeBank(time_bank);
  std::copy(record.bytes.begin(), record.bytes.end(), bytes.begin() + at);
  return bytes;
}

// Offsets where two user files differ.
std::vector<std::size_t> ChangedOffsets(const std::string& before, const std::string& after) {
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
    if (i >= before.size() || i >= after.size() || before[i] != after[i]) offsets.push_back(i);
  }
  return offsets;
}

std::string Differences(const std::string& actual, const std::string& expected) {
  std::string where;
  const std::vector<std::size_t> offsets = ChangedOffsets(actual, expected);
  for (std::size_t i = 0; i < offsets.size() && i < 12; ++i) {
    where += " " + std::to_string(offsets[i] / casino::kUserRecordSize) + ":" +
             std::to_string(offsets[i] % casino::kUserRecordSize);
  }
  return "sizes " + std::to_string(actual.size()) + "/" + std::to_string(expected.size()) + ", record:byte" +
         (where.empty() ? " none" : where);
}

bool InCallerField(std::size_t offset) {
  using Image = casino::UserRecordImage;
  const std::size_t start = kCallerSlot * casino::kUserRecordSize;
  if (offset < start || offset >= start + casino::kUserRecordSize) return false;
  const std::size_t in_record = offset - start;
  return (in_record >= Image::kDownloadKOffset && in_record < Image::kDownloadKOffset + 6) ||
         (in_record >= Image::kDownloadsOffset && in_record < Image::kDownloadsOffset + 2) ||
         (in_record >= Image::kTimeBankOffset && in_record < Image::kTimeBankOffset + 2);
}

void ExpectPlainLineEnds(const std::string& received) {
  EXPECT_EQ(received.find("\r\r\n"), std::string::npos);
  for (std::size_t at = received.find('\n'); at != std::string::npos; at = received.find('\n', at + 1)) {
    if (at == 0 || received[at - 1] != '\r') {
      ADD_FAILURE() << "bare LF at " << at << ": " << Printable(received.substr(at < 40 ? 0 : at - 40, 60));
      return;
    }
  }
}

// What the caller typed at each bet prompt, as the door echoed it.
std::vector<std::string> BetEchoes(const std::string& data) {
  constexpr std::string_view kPrompt = "How much do you want to gamble : ";
  const std::string plain = StripAnsi(data);
  std::vector<std::string> echoes;
  for (std::size_t at = plain.find(kPrompt); at != std::string::npos; at = plain.find(kPrompt, at + 1)) {
    const std::size_t from = at + kPrompt.size();
    echoes.push_back(plain.substr(from, plain.find("\r\n", from) - from));
  }
  return echoes;
}

// ---------------------------------------------------------------------------

TEST(TelnetOpeningTest, TheDoorOffersEchoAndSuppressGoAheadThenSendsTheOpeningScreen) {
  TempDir dir;
  const DoorNode node = TelnetNode();
  node.Write(dir);
  testing_support::SocketPair sockets;
  Door door = StartDoor(dir, std::move(sockets.far));
  // A client without a protocol layer: it never answers, and sees the wire.
  ScriptedCaller raw(std::move(sockets.near));

  EXPECT_EQ(raw.ReadUntil("Press Any Key"),
            kWillEchoWillSga + WithoutLineEnds(testing_support::kOpeningScreen) + kPressAnyKeyAt22_33);
  // The door does not wait for answers to its offers.
  raw.Send(" ");
  EXPECT_EQ(ReadMenu(raw), "Gamble Mode : Download K-Bytes");
  raw.Send("q");
  raw.ReadUntil("Press Any Key");
  raw.Send(" ");
  EXPECT_TRUE(raw.ReadToEnd()) << "the door kept the connection open";
  const ExitStatus status = door.process->Finish();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
  // The sysop's screen shows the call, not the protocol.
  EXPECT_EQ(door.process->StandardOutput(), raw.received().substr(kWillEchoWillSga.size()) + kNormalReport)
      << Tail(door.process->StandardOutput());
  const std::string user_file = node.UserFileIn(dir);
  EXPECT_TRUE(user_file == node.UserFileBytes()) << Differences(user_file, node.UserFileBytes());
}

// ---------------------------------------------------------------------------
// A whole call through a client that negotiates like a real one.

struct ClientCase {
  const char* name;
  TelnetEnter enter;
  bool tcp;  // else a socket pair
  // A window report after every key, its width the byte 255, and every wire
  // byte in a write of its own.
  bool chatty;
};

const ClientCase kClients[] = {
    {"CrNulOverTcp", TelnetEnter::kCrNul, true, false},
    {"CrLfOverASocketPairReportingTheWindowAfterEveryKey", TelnetEnter::kCrLf, false, true},
    {"CrNulOverTcpReportingTheWindowAfterEveryKey", TelnetEnter::kCrNul, true, true},
};

void PrintTo(const ClientCase& c, std::ostream* out) { *out << c.name; }

// What a common client offers when it connects, and what the door, which
// takes only SUPPRESS-GO-AHEAD from the client, answers each with.
const std::vector<TelnetNegotiation> kClientOffers = {
    {telnet::kWill, telnet::kTerminalType},   {telnet::kWill, telnet::kWindowSize},
    {telnet::kWill, telnet::kTerminalSpeed},  {telnet::kWill, telnet::kNewEnvironment},
    {telnet::kWill, telnet::kLineMode},       {telnet::kDo, telnet::kStatus},
    {telnet::kWill, telnet::kSuppressGoAhead}};
const std::vector<TelnetNegotiation> kDoorNegotiation = {
    {telnet::kWill, telnet::kEcho},           {telnet::kWill, telnet::kSuppressGoAhead},
    {telnet::kDont, telnet::kTerminalType},   {telnet::kDont, telnet::kWindowSize},
    {telnet::kDont, telnet::kTerminalSpeed},  {telnet::kDont, telnet::kNewEnvironment},
    {telnet::kDont, telnet::kLineMode},       {telnet::kWont, telnet::kStatus},
    {telnet::kDo, telnet::kSuppressGoAhead}};

class TelnetCallTest : public ::testing::TestWithParam<ClientCase> {};

TEST_P(TelnetCallTest, EveryGameInBothModesWithNoStrayKeysThenQuitWritesBackTheLastResults) {
  const ClientCase& client_case = GetParam();
  TempDir dir;
  const DoorNode node = TelnetNode();
  node.Write(dir);

  platform::UniqueFd client_end;
  platform::UniqueFd door_end;
  if (client_case.tcp) {
    testing_support::TcpLoopback tcp;
    client_end = std::move(tcp.client);
    door_end = std::move(tcp.server);
  } else {
    testing_support::SocketPair sockets;
    client_end = std::move(sockets.near);
    door_end = std::move(sockets.far);
  }
  Door door = StartDoor(dir, std::move(door_end));
  TelnetClientOptions options;
  options.enter = client_case.enter;
  options.offers = kClientOffers;
  options.terminal_type = "ANSI";  // A and I are menu choices
  if (client_case.chatty) {
    options.after_each_key = testing_support::WindowSizeReport(255, 25);
    options.byte_per_write = true;
  }
  TelnetClient client(std::move(client_end), options);
  ScriptedCaller& caller = client.caller();

  EXPECT_EQ(caller.ReadUntil("Press Any Key"),
            WithoutLineEnds(testing_support::kOpeningScreen) + kPressAnyKeyAt22_33);
  caller.Send(" ");
  ASSERT_EQ(ReadMenu(caller), "Gamble Mode : Download K-Bytes");
  // Reports at the menu, unasked: any letter of them taken as a key would
  // open a screen.
  client.SendTerminalType();
  client.SendWindowSize(132, 43);
  EXPECT_EQ(Printable(caller.ReadFor(300ms)), "");

  using Play = GameResult (*)(ScriptedCaller&, int);
  const Play games[] = {testing_support::PlayHighLow, testing_support::PlayNumberGuess,
                        testing_support::PlayBlackJack};
  constexpr int kBetK = 150;
  constexpr int kBetMinutes = 7;
  const auto play_all = [&](int bet, bool k_bytes, std::int32_t& tally, const char* mode) {
    for (const Play play : games) {
      const GameResult game = play(caller, bet);
      SCOPED_TRACE(game.result_line);
      EXPECT_EQ(game.k_bytes, k_bytes);
      EXPECT_EQ(game.stake, tally) << "the stake shown is the last result";
      tally = game.result;
      // The door waits at the closing prompt: the tail of the last Enter
      // taken as a key would have dismissed it.
      EXPECT_EQ(Printable(caller.ReadFor(150ms)), "");
      caller.Send(" ");
      EXPECT_EQ(ReadMenu(caller), mode);
    }
  };

  std::int32_t download_k = 3000;
  play_all(kBetK, true, download_k, "Gamble Mode : Download K-Bytes");
  caller.Send("a");
  caller.ReadUntil("Enter Choice : ");
  caller.Send("2");
  ASSERT_EQ(ReadMenu(caller), "Gamble Mode : Time Bank Minutes");
  std::int32_t time_bank = 50;
  play_all(kBetMinutes, false, time_bank, "Gamble Mode : Time Bank Minutes");

  // Enter at the more prompt goes on; its tail taken as a key would dismiss
  // the prompt at the end of the instructions.
  caller.Send("i");
  caller.ReadUntil("More? (Y,n) ");
  caller.Send("\r");
  caller.ReadUntil("Press a Key to Continue");
  EXPECT_EQ(Printable(caller.ReadFor(300ms)), "");
  caller.Send(" ");
  ReadMenu(caller);

  caller.Send("p");
  const std::string statistics = StripAnsi(caller.ReadUntil("Press Any Key"));
  for (const std::string& row : {"Download K: " + std::to_string(download_k) + "\r\n",
                                "Download #: " + std::to_string(std::lround(download_k / kKPerDownload)) + "\r\n",
                                "Time Bank : " + std::to_string(time_bank) + "\r\n"}) {
    EXPECT_NE(statistics.find(row), std::string::npos) << Printable(row) << " in " << Printable(statistics);
  }
  caller.Send("\r");
  ReadMenu(caller);

  caller.Send("Q");
  caller.ReadUntil("Press Any Key");
  caller.Send(" ");
  EXPECT_TRUE(caller.ReadToEnd()) << "the door kept the connection open";
  const ExitStatus status = door.process->Finish();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
  EXPECT_EQ(door.process->StandardError(), "");

  const std::string data = client.Data();
  EXPECT_EQ(data.find('\0'), std::string::npos) << "a NUL reached the screen";
  EXPECT_EQ(data.find("Invalid Integer!"), std::string::npos);
  ExpectPlainLineEnds(data);
  const std::vector<std::string> bets = {"150", "150", "150", "7", "7", "7"};
  EXPECT_EQ(BetEchoes(data), bets);
  // The local screen: the same call, no protocol, then the report.
  EXPECT_EQ(door.process->StandardOutput(), data + kNormalReport) << Tail(door.process->StandardOutput());

  int door_sub_negotiations = -1;
  const std::vector<TelnetNegotiation> negotiation =
      testing_support::NegotiationsIn(client.Wire(), &door_sub_negotiations);
  EXPECT_EQ(negotiation, kDoorNegotiation) << "door sent: " << testing_support::Describe(negotiation);
  EXPECT_EQ(door_sub_negotiations, 0);

  const std::string user_file = node.UserFileIn(dir);
  const std::string expected_file = UserFileAfter(node, download_k, static_cast<std::int16_t>(time_bank));
  EXPECT_TRUE(user_file == expected_file) << "last K result " << download_k << ", last minutes result "
                                          << time_bank << "; " << Differences(user_file, expected_file);
  for (const std::size_t offset : ChangedOffsets(node.UserFileBytes(), user_file)) {
    EXPECT_TRUE(InCallerField(offset)) << "record " << offset / casino::kUserRecordSize << " byte "
                                       << offset % casino::kUserRecordSize << " changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Clients, TelnetCallTest, ::testing::ValuesIn(kClients),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

TEST(TelnetScreenBytesTest, TelnetCommandBytesInAScreenFileReachTheCallerAsData) {
  TempDir dir;
  const DoorNode node = TelnetNode();
  node.Write(dir);
  // Every byte that means a command after IAC, and IAC itself.
  const std::string jackpot = "Jackpot " + testing_support::Bytes({255, 254, 253, 252, 251, 250, 241, 240}) + " paid";
  dir.Write("OPENING.DAT", jackpot + "\r\n");
  testing_support::SocketPair sockets;
  Door door = StartDoor(dir, std::move(sockets.far));
  TelnetClientOptions quiet;
  quiet.offers.clear();
  quiet.report_unasked = false;
  TelnetClient client(std::move(sockets.near), quiet);
  ScriptedCaller& caller = client.caller();

  EXPECT_EQ(Printable(caller.ReadUntil("Press Any Key")), Printable(jackpot + kPressAnyKeyAt22_33));
  // On the wire only the 255 is doubled; the rest are plain data there.
  const std::string on_the_wire =
      "Jackpot " + testing_support::Bytes({255, 255, 254, 253, 252, 251, 250, 241, 240}) + " paid";
  EXPECT_EQ(Printable(client.Wire()), Printable(kWillEchoWillSga + on_the_wire + kPressAnyKeyAt22_33));

  caller.Send(" ");
  ReadMenu(caller);
  caller.Send("q");
  caller.ReadUntil("Press Any Key");
  caller.Send(" ");
  EXPECT_TRUE(caller.ReadToEnd());
  const ExitStatus status = door.process->Finish();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
  // The local copy has the byte once.
  EXPECT_TRUE(door.process->StandardOutput().starts_with(jackpot + kPressAnyKeyAt22_33))
      << Tail(door.process->StandardOutput());
}

}  // namespace
