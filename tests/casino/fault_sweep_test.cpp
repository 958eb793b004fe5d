// One whole call, cut off at every point it can be: the carrier dropped or a
// hangup signal after each byte the caller is sent, the call's minutes run
// out in each key wait, the caller gone quiet after each key. Whatever the
// point, the user file must hold the caller's record as the last settlement
// left it, and nothing else may change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "casino/driver.h"
#include "casino/user_record.h"
#include "door/modem.h"
#include "runtime/random.h"
#include "runtime/real48.h"
#include "support/casino_fixture.h"
#include "support/fake_platform.h"

namespace casino {
namespace {

using testing_support::FakePlatform;
using testing_support::NodeSetup;

constexpr const char* kNormalReport = "Program terminated\r\nHalt code = 0\r\nNormal Termination\r\n";
constexpr const char* kCarrierReport = "Program terminated\r\nHalt code = 1\r\nCarrier LOST!\r\n";
constexpr const char* kTimeReport = "Program terminated\r\nHalt code = 2\r\nTime Limit Exceeded / User Inactivity\r\n";
constexpr const char* kIdleReport = "Program terminated\r\nHalt code = 3\r\nTime Limit Exceeded / User Inactivity\r\n";

constexpr std::size_t kCallerSlot = 1;  // "ANN SMITH" in the default node

enum class Stake { kKBytes, kMinutes };

struct Settlement {
  Stake stake;
  bool won;
  int bet;
};

struct Step {
  const char* keys;
  std::optional<Settlement> settles;  // the game that this step's last key ends
};

// The default caller has 1200 K-bytes over 4 downloads and 25 minutes; the
// bets are at most 500 K-bytes or 30 minutes. Refused entries, ignored keys
// and the information screens are in the call so that the cuts fall in them too.
const Step kScript[] = {
    {" ", std::nullopt},                                          // the opening screen
    {"dabc\r9999\r300\rl", Settlement{Stake::kKBytes, true, 300}},  // High / Low: 10 below 25
    {" ", std::nullopt},
    {"c450\rx\r100\r600\r400\r250\r", Settlement{Stake::kKBytes, true, 450}},  // Number Guess: 250
    {" ", std::nullopt},
    {"b500\r400\r yn", Settlement{Stake::kKBytes, false, 400}},  // BlackJack: 15 against 18
    {" ", std::nullopt},
    {"a72", std::nullopt},                                        // to time-bank minutes
    {"d10\rh", Settlement{Stake::kMinutes, false, 10}},           // High / Low: 24 below 25
    {" ", std::nullopt},
    {"c5\r1\r2\r3\r4\r5\r6\r7\r8\r", Settlement{Stake::kMinutes, false, 5}},  // Number Guess: 100
    {" ", std::nullopt},
    {"b7\r n", Settlement{Stake::kMinutes, true, 7}},  // BlackJack: 19, the dealer busts on 27
    {" ", std::nullopt},
    {"p ", std::nullopt},   // the caller's statistics
    {"iy ", std::nullopt},  // the instructions, two pages
    {"q ", std::nullopt},   // the final screen's key
};

// Each game's draws, in the order the games take them.
const int kDraws[] = {
    10, 5,                          // High / Low: Number 1 is 10, Number 2 is 25
    250,                            // Number Guess
    9, 4, 7, 5, 1, 3, 0, 0, 0, 0,   // BlackJack: dealer 10 8 2 .., player 5 6 4 ..
    24, 5,                          // High / Low: 24 and 25
    100,                            // Number Guess
    9, 9, 6, 8, 12, 0, 0, 0, 0, 0,  // BlackJack: dealer 10 7 10 .., player 10 9 ..
};

struct Tally {
  double download_k;
  std::int16_t downloads;
  std::int16_t time_bank;
};

struct Script {
  std::string keys;
  // Per settlement, in order: the index in keys of the key that ends the
  // game, and the caller's three fields once it is settled.
  std::vector<std::size_t> ending_key;
  std::vector<Tally> after;
  Tally before{1200, 4, 25};
};

// The fields worked out from the bets alone: a K-byte win takes the bet off
// the downloaded K-bytes and a loss adds it, and the download count is the
// new tally over the caller's average at the start of the call (1200 / 4),
// rounded half away from zero.
Script MakeScript() {
  Script script;
  const double k_per_download = std::round(script.before.download_k / script.before.downloads);
  Tally tally = script.before;
  for (const Step& step : kScript) {
    script.keys += step.keys;
    if (!step.settles) continue;
    const Settlement& s = *step.settles;
    const int sign = s.won ? 1 : -1;
    if (s.stake == Stake::kKBytes) {
      tally.download_k -= sign * s.bet;
      tally.downloads = static_cast<std::int16_t>(std::round(tally.download_k / k_per_download));
    } else {
      tally.time_bank = static_cast<std::int16_t>(tally.time_bank + sign * s.bet);
    }
    script.ending_key.push_back(script.keys.size() - 1);
    script.after.push_back(tally);
  }
  return script;
}

const Script& TheScript() {
  static const Script script = MakeScript();
  return script;
}

// The caller's fields after the first `settled` settlements.
Tally TallyAfter(std::size_t settled) {
  return settled == 0 ? TheScript().before : TheScript().after[settled - 1];
}

// The user file as it must be: the original with the caller's three fields
// set to tally, every other byte as it was.
std::string ExpectedUserFile(const std::string& original, const Tally& tally) {
  std::string bytes = original;
  UserRecordImage record;
  const std::size_t offset = kCallerSlot * kUserRecordSize;
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), kUserRecordSize, record.bytes.begin());
  record.SetDownloadK(runtime::Real48::FromDouble(tally.download_k));
  record.SetDownloads(tally.downloads);
  record.SetTimeBank(tally.time_bank);
  std::copy(record.bytes.begin(), record.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  return bytes;
}

struct CallEnd {
  int status = -1;
  std::string report;
  std::string sent;
  std::string user_file;
};

// The whole call on fresh fakes of its own, arranged by arrange before it starts.
CallEnd RunScriptedCall(const NodeSetup& setup, const std::function<void(FakePlatform&)>& arrange) {
  FakePlatform fakes;
  fakes.Install();
  testing_support::WriteNodeFiles(fakes.files, setup);
  runtime::ScriptRandomDraws(kDraws);
  arrange(fakes);
  CallEnd end;
  end.status = RunCasinoProgram();
  door::CloseLink();
  runtime::ScriptRandomDraws({});
  end.report = fakes.console.stdout_only();
  end.sent = fakes.line.sent();
  end.user_file = fakes.files.Contents(testing_support::kUserFilePath).value_or("<no file>");
  return end;
}

// Where two user files first differ, by record and offset in it.
std::string FirstDifference(const std::string& got, const std::string& want) {
  if (got.size() != want.size()) {
    return "user file is " + std::to_string(got.size()) + " bytes, not " + std::to_string(want.size());
  }
  std::size_t i = 0;
  while (i < got.size() && got[i] == want[i]) ++i;
  if (i == got.size()) return "";
  return "user file differs first in record " + std::to_string(i / kUserRecordSize) + " at byte " +
         std::to_string(i % kUserRecordSize);
}

// Empty when the call ended as expected; otherwise what went wrong.
std::string Mismatch(const CallEnd& end, int status, std::string_view report, const std::string& user_file) {
  std::string problems;
  if (end.status != status) problems += " exit " + std::to_string(end.status) + " not " + std::to_string(status) + ";";
  if (end.report != report) problems += " report \"" + end.report + "\";";
  const std::string difference = FirstDifference(end.user_file, user_file);
  if (!difference.empty()) problems += " " + difference + ";";
  return problems;
}

class FaultSweepTest : public ::testing::Test {
 protected:
  static constexpr int kMaxReportedPoints = 5;

  void SetUp() override {
    original_ = testing_support::UserFileBytes(NodeSetup{}.callers);
    clean_ = RunScriptedCall(NodeSetup{}, [](FakePlatform& fakes) { fakes.line.Type(TheScript().keys); });
    result_lines_ = ResultLineOffsets();
  }
  void TearDown() override { runtime::ScriptRandomDraws({}); }

  // A failing sweep point: reported, up to a few, with what was swept.
  void Report(const std::string& point, const std::string& problems) {
    if (++failures_ <= kMaxReportedPoints) ADD_FAILURE() << point << ":" << problems;
  }

  // Where each settlement's result line begins in what the caller is sent.
  std::vector<std::size_t> ResultLineOffsets() const {
    std::vector<std::size_t> offsets;
    for (std::size_t at = clean_.sent.find("You now have "); at != std::string::npos;
         at = clean_.sent.find("You now have ", at + 1)) {
      offsets.push_back(at);
    }
    return offsets;
  }

  // How many settlements a cut after the k-th byte must keep, and may keep.
  // The fields are set right after the outcome message's line end, before
  // anything more is sent or looked at, so a caller who was sent that line
  // end keeps the settlement. One cut while the message was still going out
  // does not: the door finds the call gone as it sends it. In between, with
  // the whole message but not its line end, the door may find out at once or
  // only at the result line; either record is whole.
  struct Settled {
    std::size_t must;
    std::size_t may;
  };
  Settled SettledBy(std::size_t k) const {
    Settled settled{0, 0};
    for (const std::size_t result_line : result_lines_) {
      if (k >= result_line) ++settled.must;
      if (k >= result_line - 2) ++settled.may;
    }
    return settled;
  }

  void SweepOutput(const std::function<void(FakePlatform&, std::size_t)>& fault) {
    const std::size_t total = clean_.sent.size();
    const std::size_t settlements = TheScript().after.size();
    for (std::size_t k = 1; k <= total && failures_ < kMaxReportedPoints; ++k) {
      const CallEnd end = RunScriptedCall(NodeSetup{}, [&](FakePlatform& fakes) {
        fakes.line.Type(TheScript().keys);
        fault(fakes, k);
      });
      std::string problems;
      // The last line end follows the last key wait: nothing looks at the
      // call after it, and the call is over anyway.
      if (k > total - 2) {
        problems = Mismatch(end, 0, kNormalReport, ExpectedUserFile(original_, TallyAfter(settlements)));
      } else {
        const Settled settled = SettledBy(k);
        problems = Mismatch(end, 1, kCarrierReport, ExpectedUserFile(original_, TallyAfter(settled.must)));
        if (!problems.empty() && settled.may != settled.must) {
          const std::string other =
              Mismatch(end, 1, kCarrierReport, ExpectedUserFile(original_, TallyAfter(settled.may)));
          problems = other.empty() ? "" : problems + " or" + other;
        }
      }
      if (!problems.empty()) Report("cut after byte " + std::to_string(k) + " of " + std::to_string(total), problems);
    }
  }

  std::string original_;
  CallEnd clean_;
  std::vector<std::size_t> result_lines_;
  int failures_ = 0;
};

TEST_F(FaultSweepTest, CleanCallSettlesEveryGameAsTheBetsSay) {
  const Script& script = TheScript();
  ASSERT_EQ(script.after.size(), 6u);
  EXPECT_EQ(Mismatch(clean_, 0, kNormalReport, ExpectedUserFile(original_, script.after.back())), "");
  // The result lines tell the caller the same numbers, in the same order.
  const std::vector<std::size_t> offsets = ResultLineOffsets();
  ASSERT_EQ(offsets.size(), script.after.size());
  std::size_t i = 0;
  for (const Step& step : kScript) {
    if (!step.settles) continue;
    const Tally& tally = script.after[i];
    const std::string number = step.settles->stake == Stake::kKBytes
                                   ? std::to_string(static_cast<long>(tally.download_k))
                                   : std::to_string(tally.time_bank);
    EXPECT_EQ(clean_.sent.substr(offsets[i], 13 + number.size() + 1), "You now have " + number + " ")
        << "settlement " << i;
    // The outcome message's line end is right before it.
    EXPECT_EQ(clean_.sent.substr(offsets[i] - 2, 2), "\r\n") << "settlement " << i;
    ++i;
  }
  EXPECT_TRUE(clean_.sent.ends_with("Press Any Key\r\n"));
}

TEST_F(FaultSweepTest, CarrierDroppedAfterEveryByteSavesTheSettledRecord) {
  ASSERT_GT(clean_.sent.size(), 1000u);
  SweepOutput([](FakePlatform& fakes, std::size_t k) { fakes.line.DropCarrierAfterSent(k); });
}

TEST_F(FaultSweepTest, HangupSignalAfterEveryByteSavesTheSettledRecord) {
  ASSERT_GT(clean_.sent.size(), 1000u);
  SweepOutput([](FakePlatform& fakes, std::size_t k) {
    fakes.line.CallAfterSent(k, [&fakes] { fakes.console.RaiseHangup(); });
  });
}

// One key a minute, each at half past the minute: every key wait sees one
// minute go by. With N minutes left the first look at the clock counts one,
// so the time is up in the wait for key N - 2.
TEST_F(FaultSweepTest, TimeUsedUpInEveryKeyWaitSavesTheSettledRecord) {
  const Script& script = TheScript();
  const std::size_t key_count = script.keys.size();
  for (std::size_t minutes = 1; minutes <= key_count + 1 && failures_ < kMaxReportedPoints; ++minutes) {
    NodeSetup setup;
    setup.time_left = std::to_string(minutes);
    const CallEnd end = RunScriptedCall(setup, [&](FakePlatform& fakes) {
      const std::int64_t start = fakes.clock.now_ms();
      for (std::size_t i = 0; i < key_count; ++i) {
        fakes.line.TypeAt(start + static_cast<std::int64_t>(i + 1) * testing_support::FakeClock::kMsPerMinute,
                          std::string(1, script.keys[i]));
      }
    });
    const std::size_t keys_read = minutes >= 2 ? minutes - 2 : 0;
    std::size_t settled = 0;
    for (const std::size_t ending : script.ending_key) settled += ending < keys_read ? 1 : 0;
    const std::string problems = Mismatch(end, 2, kTimeReport, ExpectedUserFile(original_, TallyAfter(settled)));
    if (!problems.empty()) {
      Report(std::to_string(minutes) + " minutes left, " + std::to_string(keys_read) + " keys read", problems);
    }
  }
  // The time was enough for the whole call once the last key came in time.
  NodeSetup setup;
  setup.time_left = std::to_string(key_count + 2);
  const CallEnd end = RunScriptedCall(setup, [&](FakePlatform& fakes) {
    const std::int64_t start = fakes.clock.now_ms();
    for (std::size_t i = 0; i < key_count; ++i) {
      fakes.line.TypeAt(start + static_cast<std::int64_t>(i + 1) * testing_support::FakeClock::kMsPerMinute,
                        std::string(1, script.keys[i]));
    }
  });
  EXPECT_EQ(Mismatch(end, 0, kNormalReport, ExpectedUserFile(original_, script.after.back())), "");
}

TEST_F(FaultSweepTest, CallerGoneQuietAfterEveryKeySavesTheSettledRecord) {
  const Script& script = TheScript();
  for (std::size_t typed = 0; typed < script.keys.size() && failures_ < kMaxReportedPoints; ++typed) {
    const CallEnd end =
        RunScriptedCall(NodeSetup{}, [&](FakePlatform& fakes) { fakes.line.Type(script.keys.substr(0, typed)); });
    std::size_t settled = 0;
    for (const std::size_t ending : script.ending_key) settled += ending < typed ? 1 : 0;
    std::string problems = Mismatch(end, 3, kIdleReport, ExpectedUserFile(original_, TallyAfter(settled)));
    // One bell at the fifth idle minute, three at the sixth, and nothing between.
    if (!end.sent.ends_with("\a\a\a\a")) problems += " no bells at the end;";
    if (!problems.empty()) Report(std::to_string(typed) + " keys typed", problems);
  }
}

}  // namespace
}  // namespace casino
