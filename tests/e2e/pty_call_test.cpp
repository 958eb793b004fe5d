// Remote calls to the real program: the caller on the master side of a pty
// (named to the door by its path or handed over as a descriptor) or on one end
// of a socket pair, the sysop's console on pipes. What the caller receives is
// checked byte for byte where the screens fix it, and the user file the door
// writes back is checked against what the result lines said.
#include <signal.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <string>

#include "casino/user_record.h"
#include "door/file_display.h"
#include "platform/posix_console.h"
#include "runtime/real48.h"
#include "support/caller.h"
#include "support/casino_script.h"
#include "support/door_node.h"
#include "support/posix_test_io.h"
#include "support/process.h"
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
using testing_support::TempDir;

constexpr const char* kNormalReport = "Program terminated\r\nHalt code = 0\r\nNormal Termination\r\n";
constexpr const char* kCarrierLostReport = "Program terminated\r\nHalt code = 1\r\nCarrier LOST!\r\n";
constexpr std::size_t kCallerSlot = 1;  // ANN SMITH: DownloadK 3000 over 10 downloads, 50 minutes banked
constexpr double kKPerDownload = 300;
constexpr int kLinkDescriptor = 7;

enum class LinkKind { kPtyPath, kPtyDescriptor, kSocketDescriptor };

struct LinkCase {
  const char* name;
  LinkKind kind;
  const char* port;
};

const LinkCase kLinks[] = {
    {"PtyByPath", LinkKind::kPtyPath, "COM1"},
    {"PtyByDescriptor", LinkKind::kPtyDescriptor, "COM2"},
    {"SocketByDescriptor", LinkKind::kSocketDescriptor, "COM1"},
};

void PrintTo(const LinkCase& link, std::ostream* out) { *out << link.name; }

struct RemoteCall {
  std::unique_ptr<ChildProcess> door;
  std::unique_ptr<ScriptedCaller> caller;
  platform::UniqueFd console_keys;  // the sysop's keyboard
  // A pty named by its path: the test keeps a slave open until the door has
  // its own, so the master does not see the line hung up in between.
  platform::UniqueFd kept_slave;

  std::string ReadOpening() {
    std::string opening = caller->ReadUntil("Press Any Key");
    kept_slave.Reset();
    return opening;
  }
};

// The door's standard output is collected unless a screen is given.
RemoteCall StartRemoteCall(const LinkCase& link, const TempDir& dir,
                           std::vector<std::pair<std::string, std::optional<std::string>>> environment = {},
                           platform::UniqueFd screen = {}) {
  RemoteCall call;
  ChildSetup setup;
  setup.directory = dir.path();
  setup.standard_output = std::move(screen);
  const std::string variable = std::string("DOOR_") + link.port;
  setup.environment = {{"DOOR_COM1", std::nullopt}, {"DOOR_COM2", std::nullopt}};
  switch (link.kind) {
    case LinkKind::kPtyPath: {
      testing_support::PtyPair pty;
      setup.environment.push_back({variable, pty.slave_path});
      call.kept_slave = std::move(pty.slave);
      call.caller = std::make_unique<ScriptedCaller>(std::move(pty.master));
      break;
    }
    case LinkKind::kPtyDescriptor: {
      testing_support::PtyPair pty;
      setup.environment.push_back({variable, "fd:" + std::to_string(kLinkDescriptor)});
      setup.descriptors.emplace_back(kLinkDescriptor, std::move(pty.slave));
      call.caller = std::make_unique<ScriptedCaller>(std::move(pty.master));
      break;
    }
    case LinkKind::kSocketDescriptor: {
      testing_support::SocketPair sockets;
      setup.environment.push_back({variable, "fd:" + std::to_string(kLinkDescriptor)});
      setup.descriptors.emplace_back(kLinkDescriptor, std::move(sockets.far));
      call.caller = std::make_unique<ScriptedCaller>(std::move(sockets.near));
      break;
    }
  }
  for (auto& change : environment) setup.environment.push_back(std::move(change));
  testing_support::PipePair keys;
  setup.standard_input = std::move(keys.read_end);
  call.console_keys = std::move(keys.write_end);
  call.door = std::make_unique<ChildProcess>(std::move(setup));
  return call;
}

DoorNode RemoteNode(const LinkCase& link) {
  DoorNode node;
  node.port = link.port;
  return node;
}

// The user file with the caller's record as a door that settled at these
// tallies would write it.
std::string UserFileAfter(const DoorNode& node, std::optional<std::int32_t> download_k,
                          std::optional<std::int16_t> time_bank) {
  std::string bytes = node.UserFileBytes();
  const auto at = static_cast<std::ptrdiff_t>(kCallerSlot * casino::kUserRecordSize);
  casino::UserRecordImage record;
  std::copy_n(bytes.begin() + at, record.bytes.size(), record.bytes.begin());
  if (download_k) {
    record.SetDownloadK(runtime::Real48::FromInt32(*download_k));
    // Whole downloads at the caller's average, rounded half away from zero.
    record.SetDownloads(static_cast<std::int16_t>(std::lround(*download_k / kKPerDownload)));
  }
  if (time_bank) record.SetTimeBank(*time_bank);
  std::copy(record.bytes.begin(), record.bytes.end(), bytes.begin() + at);
  return bytes;
}

// Every line end the caller gets is one CR LF: none doubled by the line's own
// output processing, no bare LF.
void ExpectPlainLineEnds(const std::string& received) {
  EXPECT_EQ(received.find("\r\r\n"), std::string::npos);
  for (std::size_t at = received.find('\n'); at != std::string::npos; at = received.find('\n', at + 1)) {
    if (at == 0 || received[at - 1] != '\r') {
      ADD_FAILURE() << "bare LF at " << at << ": " << Printable(received.substr(at < 40 ? 0 : at - 40, 60));
      return;
    }
  }
}

class LinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkTest, BytesArriveExactlyKeysNeedNoEnterAndQuitLeavesTheFileAsItWas) {
  TempDir dir;
  const DoorNode node = RemoteNode(GetParam());
  node.Write(dir);
  RemoteCall call = StartRemoteCall(GetParam(), dir);
  ScriptedCaller& caller = *call.caller;

  // The opening screen without its line ends, then the prompt placed and in
  // light green (bright green on black).
  EXPECT_EQ(call.ReadOpening(),
            WithoutLineEnds(testing_support::kOpeningScreen) + "\x1b[22;33H\x1b[0;1;32;40mPress Any Key");
  caller.Send(" ");
  EXPECT_EQ(ReadMenu(caller), "Gamble Mode : Download K-Bytes");

  // A key that is no choice, then P, each without Enter: no echo, and the
  // next thing on the line is the statistics screen clearing the old one.
  caller.Send("z");
  caller.Send("p");
  const std::string statistics = caller.ReadUntil("Press Any Key");
  EXPECT_TRUE(statistics.starts_with("\x1b[0m\x1b[2J")) << Printable(statistics.substr(0, 40));
  for (const char* row : {"User Name : ANN SMITH\r\n", "Download K: 3000\r\n", "Download #: 10\r\n",
                          "Time Bank : 50\r\n"}) {
    EXPECT_NE(StripAnsi(statistics).find(row), std::string::npos) << row;
  }
  caller.Send("\r");
  ReadMenu(caller);

  caller.Send("Q");
  const std::string final_screen = StripAnsi(caller.ReadUntil("Press Any Key"));
  EXPECT_NE(final_screen.find(WithoutLineEnds(testing_support::kFinalScreen)), std::string::npos);
  EXPECT_NE(final_screen.find(node.bbs_name), std::string::npos);
  caller.Send(" ");
  EXPECT_TRUE(caller.ReadToEnd()) << "the door kept the line open";

  const ExitStatus status = call.door->Finish();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
  ExpectPlainLineEnds(caller.received());
  EXPECT_EQ(caller.received().find("Program terminated"), std::string::npos);
  // The sysop's screen shows what the caller got, and then the report.
  EXPECT_EQ(call.door->StandardOutput(), caller.received() + kNormalReport)
      << "screen: " << Tail(call.door->StandardOutput());
  EXPECT_EQ(call.door->StandardError(), "");
  EXPECT_EQ(node.UserFileIn(dir), node.UserFileBytes());
}

INSTANTIATE_TEST_SUITE_P(Links, LinkTest, ::testing::ValuesIn(kLinks),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A call cut off after a High/Low game.

enum class CallEnd { kCallerHangsUp, kHangupSignal, kTerminateSignal, kSysopCtrlC };

struct EndCase {
  const char* name;
  CallEnd end;
  int exit_code;
  const char* report;
  bool saved;
};

const EndCase kEnds[] = {
    {"CallerHangsUp", CallEnd::kCallerHangsUp, 1, kCarrierLostReport, true},
    {"Sighup", CallEnd::kHangupSignal, 1, kCarrierLostReport, true},
    {"Sigterm", CallEnd::kTerminateSignal, 1, kCarrierLostReport, true},
    {"SysopCtrlC", CallEnd::kSysopCtrlC, 255, "Program terminated\r\nHalt code = 255\r\n", false},
};

struct CutOff {
  LinkCase link;
  EndCase end;
};

void PrintTo(const CutOff& cut, std::ostream* out) { *out << cut.link.name << "/" << cut.end.name; }

std::vector<CutOff> AllCutOffs() {
  std::vector<CutOff> all;
  for (const LinkCase& link : kLinks) {
    for (const EndCase& end : kEnds) all.push_back({link, end});
  }
  return all;
}

class CutOffTest : public ::testing::TestWithParam<CutOff> {};

TEST_P(CutOffTest, AfterAGame) {
  const auto& [link, end] = GetParam();
  TempDir dir;
  const DoorNode node = RemoteNode(link);
  node.Write(dir);
  RemoteCall call = StartRemoteCall(link, dir);
  ScriptedCaller& caller = *call.caller;
  call.ReadOpening();
  caller.Send(" ");
  ReadMenu(caller);
  const GameResult game = testing_support::PlayHighLow(caller, 150);
  ASSERT_TRUE(game.k_bytes) << game.result_line;

  switch (end.end) {
    case CallEnd::kCallerHangsUp:
      caller.HangUp();
      break;
    case CallEnd::kHangupSignal:
      call.door->Signal(SIGHUP);
      break;
    case CallEnd::kTerminateSignal:
      call.door->Signal(SIGTERM);
      break;
    case CallEnd::kSysopCtrlC:
      testing_support::WriteBytes(call.console_keys.fd(), "\x03");
      break;
  }
  if (end.end != CallEnd::kCallerHangsUp) {
    EXPECT_TRUE(caller.ReadToEnd()) << "the door kept the line open";
    EXPECT_TRUE(caller.received().ends_with("Press Any Key")) << Tail(caller.received());
  }
  const ExitStatus status = call.door->Finish();
  EXPECT_TRUE(status.ExitedWith(end.exit_code)) << status.Describe();
  const std::string screen = call.door->StandardOutput();
  EXPECT_TRUE(screen.ends_with(std::string("Press Any Key") + end.report)) << Tail(screen);
  EXPECT_EQ(node.UserFileIn(dir),
            end.saved ? UserFileAfter(node, game.result, std::nullopt) : node.UserFileBytes())
      << game.result_line;
}

INSTANTIATE_TEST_SUITE_P(Ends, CutOffTest, ::testing::ValuesIn(AllCutOffs()), [](const auto& info) {
  return std::string(info.param.link.name) + "_" + info.param.end.name;
});

// A caller who typed a whole call ahead and hung up before the door read a
// key: a peer that has shut its side of the socket is a lost carrier, as a
// modem's dropped carrier is, and none of the keys waiting is played.
TEST(TypedAheadTest, ACallerWhoTypedAheadAndHungUpPlaysNothingAndTheCarrierIsLost) {
  for (const bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "tcp" : "unix");
    TempDir dir;
    const DoorNode node = RemoteNode(kLinks[2]);
    node.Write(dir);
    testing_support::SocketPair pair;
    testing_support::TcpConnection connection;
    platform::UniqueFd door_end = std::move(tcp ? connection.near : pair.far);
    platform::UniqueFd caller_end = std::move(tcp ? connection.far : pair.near);
    // High/Low for 150 K, a guess, back to the menu, quit and the final screen.
    testing_support::WriteBytes(caller_end.fd(), " d150\rl q ");
    ASSERT_EQ(::shutdown(caller_end.fd(), SHUT_WR), 0);

    ChildSetup setup;
    setup.directory = dir.path();
    setup.environment = {{"DOOR_COM1", "fd:" + std::to_string(kLinkDescriptor)}, {"DOOR_COM2", std::nullopt}};
    setup.descriptors.emplace_back(kLinkDescriptor, std::move(door_end));
    testing_support::PipePair console_keys;
    setup.standard_input = std::move(console_keys.read_end);
    ChildProcess door(std::move(setup));
    ScriptedCaller caller(std::move(caller_end));

    const ExitStatus status = door.Finish();
    EXPECT_TRUE(caller.ReadToEnd()) << "the door kept the line open";
    EXPECT_TRUE(status.ExitedWith(1)) << status.Describe();
    EXPECT_TRUE(door.StandardOutput().ends_with(kCarrierLostReport)) << Tail(door.StandardOutput());
    EXPECT_EQ(caller.received().find("Enter Choice"), std::string::npos) << Tail(caller.received());
    EXPECT_TRUE(node.UserFileIn(dir) == node.UserFileBytes()) << "the user file changed";
  }
}

// The door counts the minute it starts in, so a caller with one minute left
// is out at once. Local midnight is the one minute the count skips; the
// door's zone is put well away from it.
std::string ZoneAwayFromMidnight() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  const int minute_of_day = utc.tm_hour * 60 + utc.tm_min;
  return minute_of_day < 10 || minute_of_day > 24 * 60 - 10 ? "XYZ-12" : "UTC0";
}

TEST(TimeLimitTest, CallerWithOneMinuteLeftIsCutOffWithTheTimeLimitReport) {
  TempDir dir;
  DoorNode node = RemoteNode(kLinks[0]);
  node.time_left = "1";
  node.Write(dir);
  RemoteCall call = StartRemoteCall(kLinks[0], dir, {{"TZ", ZoneAwayFromMidnight()}});
  const ExitStatus status = call.door->Finish();
  call.kept_slave.Reset();
  EXPECT_TRUE(call.caller->ReadToEnd());
  EXPECT_TRUE(status.ExitedWith(2)) << status.Describe();
  EXPECT_TRUE(call.door->StandardOutput().ends_with(
      "Program terminated\r\nHalt code = 2\r\nTime Limit Exceeded / User Inactivity\r\n"))
      << Tail(call.door->StandardOutput());
  EXPECT_EQ(call.caller->received().find("Enter Choice"), std::string::npos);
  EXPECT_EQ(node.UserFileIn(dir), node.UserFileBytes());
}

// ---------------------------------------------------------------------------
// A whole call: every game in each gamble mode, then quit.

TEST(WholeCallTest, EveryGameInBothModesThenQuitWritesBackWhatTheLastResultsSaid) {
  TempDir dir;
  const LinkCase& link = kLinks[1];
  const DoorNode node = RemoteNode(link);
  node.Write(dir);
  RemoteCall call = StartRemoteCall(link, dir);
  ScriptedCaller& caller = *call.caller;
  call.ReadOpening();
  caller.Send(" ");
  ASSERT_EQ(ReadMenu(caller), "Gamble Mode : Download K-Bytes");

  constexpr int kBetK = 150;  // so every K tally is an odd number of half downloads
  constexpr int kBetMinutes = 7;
  using Play = GameResult (*)(ScriptedCaller&, int);
  const Play games[] = {testing_support::PlayHighLow, testing_support::PlayNumberGuess,
                        testing_support::PlayBlackJack};

  std::int32_t download_k = 3000;
  for (const Play play : games) {
    const GameResult game = play(caller, kBetK);
    SCOPED_TRACE(game.result_line);
    EXPECT_TRUE(game.k_bytes);
    EXPECT_EQ(game.stake, download_k) << "the stake shown is the last result";
    download_k = game.result;
    caller.Send(" ");
    EXPECT_EQ(ReadMenu(caller), "Gamble Mode : Download K-Bytes");
  }

  caller.Send("a");
  caller.ReadUntil("Enter Choice : ");
  caller.Send("2");
  ASSERT_EQ(ReadMenu(caller), "Gamble Mode : Time Bank Minutes");

  std::int32_t time_bank = 50;
  for (const Play play : games) {
    const GameResult game = play(caller, kBetMinutes);
    SCOPED_TRACE(game.result_line);
    EXPECT_FALSE(game.k_bytes);
    EXPECT_EQ(game.stake, time_bank) << "the stake shown is the last result";
    time_bank = game.result;
    caller.Send(" ");
    EXPECT_EQ(ReadMenu(caller), "Gamble Mode : Time Bank Minutes");
  }

  caller.Send("q");
  caller.ReadUntil("Press Any Key");
  caller.Send(" ");
  EXPECT_TRUE(caller.ReadToEnd()) << "the door kept the line open";
  const ExitStatus status = call.door->Finish();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
  EXPECT_TRUE(call.door->StandardOutput().ends_with(kNormalReport));
  ExpectPlainLineEnds(caller.received());

  EXPECT_EQ(node.UserFileIn(dir),
            UserFileAfter(node, download_k, static_cast<std::int16_t>(time_bank)))
      << "last K result " << download_k << ", last minutes result " << time_bank;
}


// ---------------------------------------------------------------------------
// The sysop's screen, the door's standard output, stuck or gone in the middle
// of a call: the call goes on, the signals that end it are acted on, and
// the caller's record is saved.

namespace local_screen {

const LinkCase& kSocket = kLinks[2];
// Instructions of some 50-byte lines, more than the door's local screen
// buffers and a pipe (64 KiB) hold together.
const int kDocsLines = static_cast<int>(2 * (platform::PosixConsole::kOutputBufferSize + 65536) / 50);

// From the opening through one High/Low game, back at the menu's prompt.
GameResult PlayOneGame(RemoteCall& call) {
  call.ReadOpening();
  call.caller->Send(" ");
  ReadMenu(*call.caller);
  const GameResult game = testing_support::PlayHighLow(*call.caller, 150);
  call.caller->Send(" ");
  ReadMenu(*call.caller);
  return game;
}

TEST(LocalScreenTest, ATerminateSignalIsActedOnWhileTheScreenTakesNothing) {
  TempDir dir;
  const DoorNode node = RemoteNode(kSocket);
  node.Write(dir);
  std::string docs;
  for (int i = 1; i <= kDocsLines; ++i) docs += "Rule " + std::to_string(i) + ": the house keeps its own counsel.\r\n";
  dir.Write("UserDocs.TXT", docs);
  testing_support::PipePair screen;  // a logger that stops reading
  RemoteCall call = StartRemoteCall(kSocket, dir, {}, std::move(screen.write_end));
  ScriptedCaller& caller = *call.caller;
  const GameResult game = PlayOneGame(call);

  // The instructions with every More answered ahead: the local copy fills
  // the pipe and the door waits for it, the caller's line gone quiet.
  caller.Send("I" + std::string(kDocsLines / door::kLinesPerPage, 'Y'));
  for (int i = 0; i < 40 && !caller.ReadFor(500ms).empty();) ++i;
  ASSERT_EQ(caller.received().find("Press a Key to Continue"), std::string::npos)
      << "the instructions went out whole: the screen never held the door";
  ASSERT_TRUE(call.door->Running());

  call.door->Signal(SIGTERM);
  const ExitStatus status = call.door->Finish(20s);
  EXPECT_TRUE(status.ExitedWith(1)) << status.Describe();
  EXPECT_EQ(node.UserFileIn(dir), UserFileAfter(node, game.result, std::nullopt)) << game.result_line;
}

TEST(LocalScreenTest, AScreenClosedDuringTheCallIsDroppedAndAHangupStillSaves) {
  TempDir dir;
  const DoorNode node = RemoteNode(kSocket);
  node.Write(dir);
  testing_support::PipePair screen;
  RemoteCall call = StartRemoteCall(kSocket, dir, {}, std::move(screen.write_end));
  ScriptedCaller& caller = *call.caller;
  call.ReadOpening();
  screen.read_end.Reset();  // the sysop's screen goes away

  caller.Send(" ");
  ReadMenu(caller);
  const GameResult game = testing_support::PlayHighLow(caller, 150);
  ASSERT_TRUE(game.k_bytes) << game.result_line;
  caller.HangUp();
  const ExitStatus status = call.door->Finish();
  EXPECT_TRUE(status.ExitedWith(1)) << status.Describe();
  EXPECT_EQ(node.UserFileIn(dir), UserFileAfter(node, game.result, std::nullopt)) << game.result_line;
  EXPECT_NE(call.door->StandardError().find("caskro: standard output: Broken pipe; nothing more is shown there\n"),
            std::string::npos)
      << call.door->StandardError();
}

}  // namespace local_screen

}  // namespace
