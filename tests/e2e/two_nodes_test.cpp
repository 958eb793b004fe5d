// Two doors on two nodes at once, sharing one USER.LST: each node has its own
// CASKRO.CFG naming the shared directory and its own drop file. Whatever
// order the two calls start, play and end in, each door adds its own call's
// change to its caller's record as the file holds it then, so after every end
// the file holds every game of both calls and every other byte as it was;
// also when both calls are the same caller's.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "casino/user_record.h"
#include "runtime/real48.h"
#include "support/casino_fixture.h"
#include "support/casino_script.h"
#include "support/door_node.h"
#include "support/sweep_call.h"
#include "support/temp_dir.h"

namespace {

using testing_support::Caller;
using testing_support::DoorNode;
using testing_support::ExitStatus;
using testing_support::GameResult;
using testing_support::LinePlan;
using testing_support::Printable;
using testing_support::Tail;
using testing_support::RelayedCall;
using testing_support::ScriptedCaller;
using testing_support::Tallies;
using testing_support::TempDir;

const std::vector<Caller> kUsers = {{"BOB JONES", 10, 20, 1, 2, 3},
                                    {"ANN SMITH", 1234, 20000, 1, 100, 300},
                                    {"CAROL WHITE", 0, 0, 0, 0, 0},
                                    {"DAVE GREEN", 500, 24000, 3, 80, 400},
                                    {"EVE BLACK", 99, 1000, 2, 5, 7}};

// One node and the caller on it. The bets are odd numbers of half
// downloads at the first averages, so the download count's rounding shows.
struct Seat {
  const char* label;
  const char* first_name;
  const char* last_name;
  std::size_t slot;
  int bet_k;
  int bet_minutes;

  Tallies tallies{};  // the call's own balances, as its screens show them
  Tallies start{};    // what the record held when the call started
  std::int16_t start_downloads = 0;
  double k_per_download = 0;  // the average the door takes at the start of the call
  std::unique_ptr<TempDir> node_dir{};
  std::unique_ptr<RelayedCall> call{};
  bool minutes_mode = false;
  int plays = 0;  // over all rounds: picks the game and the mode
};

enum class Step { kStart, kPlay, kQuit, kHangUp };

struct Move {
  int seat;  // 0 is A, 1 is B
  Step step;
};

struct Order {
  const char* name;
  std::vector<Move> moves;
};

constexpr int A = 0;
constexpr int B = 1;

const Order kOrders[] = {
    {"A starts, B starts, A plays, B plays, B quits, A plays, A quits",
     {{A, Step::kStart},
      {B, Step::kStart},
      {A, Step::kPlay},
      {B, Step::kPlay},
      {B, Step::kQuit},
      {A, Step::kPlay},
      {A, Step::kQuit}}},
    {"B starts, A starts, A plays, A quits, B plays, B plays, B quits",
     {{B, Step::kStart},
      {A, Step::kStart},
      {A, Step::kPlay},
      {A, Step::kQuit},
      {B, Step::kPlay},
      {B, Step::kPlay},
      {B, Step::kQuit}}},
    {"A starts, A plays, B starts, B plays, A quits, B plays, B quits",
     {{A, Step::kStart},
      {A, Step::kPlay},
      {B, Step::kStart},
      {B, Step::kPlay},
      {A, Step::kQuit},
      {B, Step::kPlay},
      {B, Step::kQuit}}},
    {"A starts, B starts, B plays, A plays, A hangs up, B plays, B quits",
     {{A, Step::kStart},
      {B, Step::kStart},
      {B, Step::kPlay},
      {A, Step::kPlay},
      {A, Step::kHangUp},
      {B, Step::kPlay},
      {B, Step::kQuit}}},
    {"A starts, B starts, A plays, B plays, A plays, B plays, B quits, A quits",
     {{A, Step::kStart},
      {B, Step::kStart},
      {A, Step::kPlay},
      {B, Step::kPlay},
      {A, Step::kPlay},
      {B, Step::kPlay},
      {B, Step::kQuit},
      {A, Step::kQuit}}},
    {"A starts, B starts, A quits, B quits",
     {{A, Step::kStart}, {B, Step::kStart}, {A, Step::kQuit}, {B, Step::kQuit}}},
};

constexpr int kRoundsPerOrder = 4;

class TwoNodesTest : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter: both nodes call for ANN SMITH.
  bool SameCaller() const { return GetParam(); }

  void SetUp() override {
    if (SameCaller()) {
      seats_[B].first_name = seats_[A].first_name;
      seats_[B].last_name = seats_[A].last_name;
      seats_[B].slot = seats_[A].slot;
      seats_[B].label = "B (ANN SMITH too)";
    }
    users_dir_.Write("USER.LST", testing_support::UserFileBytes(kUsers));
    expected_ = testing_support::UserFileBytes(kUsers);
    for (Seat& seat : seats_) {
      seat.node_dir = std::make_unique<TempDir>();
      DoorNode node;
      node.port = "COM1";
      node.first_name = seat.first_name;
      node.last_name = seat.last_name;
      // The same directory, named the Unix way for one node and the DOS
      // way for the other.
      node.user_directory = users_dir_.path().string();
      if (&seat == &seats_[B]) std::replace(node.user_directory.begin(), node.user_directory.end(), '/', '\\');
      // A user file of the node's own, without the caller: the door must
      // not take it for the shared one.
      node.callers = {};
      node.Write(*seat.node_dir);
    }
  }

  // The K-bytes per download the door counts with: the record's own
  // average, rounded half away from zero, or 100 for a caller with no
  // uploads or no downloads.
  static double KPerDownload(const casino::UserRecordImage& record) {
    if (record.Uploads() <= 0 || record.Downloads() <= 0) return 100;
    return static_cast<double>(std::lround(record.DownloadK().ToDouble() / record.Downloads()));
  }

  casino::UserRecordImage ExpectedRecord(std::size_t slot) const {
    casino::UserRecordImage record;
    std::copy_n(expected_.begin() + static_cast<std::ptrdiff_t>(slot * casino::kUserRecordSize), record.bytes.size(),
                record.bytes.begin());
    return record;
  }

  void Start(Seat& seat) {
    const casino::UserRecordImage record = ExpectedRecord(seat.slot);
    seat.k_per_download = KPerDownload(record);
    seat.start = {static_cast<std::int32_t>(std::lround(record.DownloadK().ToDouble())), record.TimeBank(), false};
    seat.tallies = seat.start;
    seat.start_downloads = record.Downloads();
    seat.call = std::make_unique<RelayedCall>(seat.node_dir->path(), testing_support::Environment{}, LinePlan{});
    ScriptedCaller& caller = seat.call->caller();
    caller.ReadUntil("Press Any Key");
    caller.Send(" ");
    EXPECT_EQ(testing_support::ReadMenu(caller), "Gamble Mode : Download K-Bytes");
    seat.minutes_mode = false;
    seat.tallies.k_settled = false;
  }

  // The games go round, and every other play is for minutes.
  void Play(Seat& seat) {
    using PlayGame = GameResult (*)(ScriptedCaller&, int);
    const PlayGame games[] = {testing_support::PlayHighLow, testing_support::PlayNumberGuess,
                              testing_support::PlayBlackJack};
    ScriptedCaller& caller = seat.call->caller();
    const bool minutes = seat.plays % 2 == 1;
    if (minutes != seat.minutes_mode) {
      caller.Send("a");
      caller.ReadUntil("Enter Choice : ");
      caller.Send(minutes ? "2" : "1");
      EXPECT_EQ(testing_support::ReadMenu(caller),
                minutes ? "Gamble Mode : Time Bank Minutes" : "Gamble Mode : Download K-Bytes");
      seat.minutes_mode = minutes;
    }
    const GameResult game = games[seat.plays % 3](caller, minutes ? seat.bet_minutes : seat.bet_k);
    ++seat.plays;
    EXPECT_EQ(game.k_bytes, !minutes) << game.result_line;
    if (game.k_bytes) {
      EXPECT_EQ(game.stake, seat.tallies.download_k) << seat.label << ": the K stake is what the file held";
      seat.tallies.download_k = game.result;
      seat.tallies.k_settled = true;
    } else {
      EXPECT_EQ(game.stake, seat.tallies.time_bank) << seat.label << ": the minutes stake is what the file held";
      seat.tallies.time_bank = static_cast<std::int16_t>(game.result);
    }
    caller.Send(" ");
    testing_support::ReadMenu(caller);
  }

  void End(Seat& seat, Step step) {
    ScriptedCaller& caller = seat.call->caller();
    if (step == Step::kQuit) {
      caller.Send("q");
      caller.ReadUntil("Press Any Key");
      caller.Send(" ");
    } else {
      seat.call->door().Signal(SIGHUP);
    }
    EXPECT_TRUE(caller.ReadToEnd()) << seat.label << ": the door kept the line open";
    const ExitStatus status = seat.call->Finish();
    const int code = step == Step::kQuit ? 0 : 1;
    const std::string report = std::string("Program terminated\r\nHalt code = ") + (code == 0 ? "0" : "1") + "\r\n" +
                               (code == 0 ? "Normal Termination" : "Carrier LOST!") + "\r\n";
    EXPECT_TRUE(status.ExitedWith(code)) << seat.label << ": " << status.Describe();
    const std::string screen = seat.call->door().StandardOutput();
    EXPECT_TRUE(screen.ends_with(report)) << seat.label << ": " << Tail(screen);
    EXPECT_EQ(seat.call->door().StandardError(), "");
    seat.call.reset();
    // The call's change on top of what the file holds by now.
    casino::UserRecordImage record = ExpectedRecord(seat.slot);
    const std::int16_t final_downloads =
        seat.tallies.k_settled ? static_cast<std::int16_t>(std::lround(seat.tallies.download_k / seat.k_per_download))
                               : seat.start_downloads;
    record.SetDownloadK(runtime::Real48::FromInt32(static_cast<std::int32_t>(std::lround(record.DownloadK().ToDouble())) +
                                                   seat.tallies.download_k - seat.start.download_k));
    record.SetDownloads(casino::HoldIn16Bits(std::int64_t{record.Downloads()} + final_downloads - seat.start_downloads));
    record.SetTimeBank(casino::HoldIn16Bits(std::int64_t{record.TimeBank()} + seat.tallies.time_bank - seat.start.time_bank));
    std::copy(record.bytes.begin(), record.bytes.end(),
              expected_.begin() + static_cast<std::ptrdiff_t>(seat.slot * casino::kUserRecordSize));
    const std::string now = users_dir_.Read("USER.LST");
    EXPECT_TRUE(now == expected_) << seat.label << " ended: " << testing_support::UserFileDifference(expected_, now);
  }

  TempDir users_dir_;
  std::string expected_;
  Seat seats_[2] = {{"A (ANN SMITH)", "ANN", "SMITH", 1, 100, 5}, {"B (DAVE GREEN)", "DAVE", "GREEN", 3, 150, 4}};
};

TEST_P(TwoNodesTest, InterleavedCallsKeepEveryGameAndEveryOtherByte) {
  int round = 0;
  for (int repeat = 0; repeat < kRoundsPerOrder; ++repeat) {
    for (const Order& order : kOrders) {
      ++round;
      SCOPED_TRACE("round " + std::to_string(round) + ": " + order.name);
      try {
        for (const Move& move : order.moves) {
          Seat& seat = seats_[move.seat];
          switch (move.step) {
            case Step::kStart:
              Start(seat);
              break;
            case Step::kPlay:
              Play(seat);
              break;
            case Step::kQuit:
            case Step::kHangUp:
              End(seat, move.step);
              break;
          }
        }
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
      // A round that went wrong leaves the file in no known state.
      if (HasFailure()) return;
      const std::string now = users_dir_.Read("USER.LST");
      ASSERT_EQ(now.size(), kUsers.size() * casino::kUserRecordSize);
      ASSERT_TRUE(now == expected_) << testing_support::UserFileDifference(expected_, now);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Callers, TwoNodesTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "SameCaller" : "TwoCallers"; });

}  // namespace
