// Calls cut off at every point of a whole call, with the real program on a
// pty: the caller hangs up, the door gets SIGHUP, the call's time runs out,
// the caller stops typing. Wherever the cut falls, the door must write back
// the caller's record exactly as the games had left it at that moment, which
// its own copy of the screen shows, and change no other byte of USER.LST.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/caller.h"
#include "support/casino_script.h"
#include "support/door_node.h"
#include "support/sweep_call.h"
#include "support/temp_dir.h"

namespace {

using testing_support::DoorNode;
using testing_support::Environment;
using testing_support::ExitStatus;
using testing_support::GameResult;
using testing_support::LineCutAction;
using testing_support::LinePlan;
using testing_support::Printable;
using testing_support::Tail;
using testing_support::RelayedCall;
using testing_support::ScriptedCaller;
using testing_support::Settlement;
using testing_support::Tallies;
using testing_support::TempDir;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kCallerSlot = 1;  // ANN SMITH: 3000 K over 10 downloads, 50 minutes banked
constexpr double kKPerDownload = 300;
constexpr Tallies kStartTallies = {3000, 50, false};
constexpr int kBetK = 150;  // every K tally an odd number of half downloads, so the rounding shows
constexpr int kBetMinutes = 7;

constexpr const char* kCarrierLost = "Carrier LOST!";
constexpr const char* kOutOfTime = "Time Limit Exceeded / User Inactivity";
constexpr const char* kNormal = "Normal Termination";
// Runs that fail alike say little more; the sweep stops after these.
constexpr int kFailingRunsShown = 8;

std::string Report(int code, const char* reason) {
  return "Program terminated\r\nHalt code = " + std::to_string(code) + "\r\n" + reason + "\r\n";
}

DoorNode RemoteNode() {
  DoorNode node;
  node.port = "COM1";
  return node;
}

// The whole call: every game for K-bytes, the switch to minutes, every game
// for minutes, quit.
void PlayWholeCall(ScriptedCaller& caller) {
  using Play = GameResult (*)(ScriptedCaller&, int);
  const Play games[] = {testing_support::PlayHighLow, testing_support::PlayNumberGuess, testing_support::PlayBlackJack};
  caller.ReadUntil("Press Any Key");
  caller.Send(" ");
  testing_support::ReadMenu(caller);
  for (const Play play : games) {
    play(caller, kBetK);
    caller.Send(" ");
    testing_support::ReadMenu(caller);
  }
  caller.Send("a");
  caller.ReadUntil("Enter Choice : ");
  caller.Send("2");
  testing_support::ReadMenu(caller);
  for (const Play play : games) {
    play(caller, kBetMinutes);
    caller.Send(" ");
    testing_support::ReadMenu(caller);
  }
  caller.Send("q");
  caller.ReadUntil("Press Any Key");
  caller.Send(" ");
  caller.ReadToEnd();
}

struct CallRun {
  ExitStatus status;
  std::string received;  // by the caller
  std::string screen;    // the door's standard output
  std::string errors;
  std::string user_file;
  std::string stopped;  // why the caller's script stopped early
  bool line_ended = false;
  bool cut = false;
  bool signalled = false;
  std::size_t keys_passed = 0;
  std::vector<testing_support::KeyMark> key_marks;
};

CallRun RunCall(const DoorNode& node, const Environment& environment, const LinePlan& plan) {
  TempDir dir;
  node.Write(dir);
  RelayedCall call(dir.path(), environment, plan);
  CallRun run;
  try {
    PlayWholeCall(call.caller());
  } catch (const std::exception& e) {
    run.stopped = e.what();
  }
  run.line_ended = call.caller().ended();
  run.status = call.Finish();
  run.received = call.caller().received();
  run.screen = call.door().StandardOutput();
  run.errors = call.door().StandardError();
  run.cut = call.cut();
  run.keys_passed = call.keys_passed();
  run.signalled = call.signalled();
  run.key_marks = call.key_marks();
  run.user_file = node.UserFileIn(dir);
  return run;
}

// What went wrong in one run, gathered so that each failing run is one
// failure naming its cut.
class Problems {
 public:
  void Expect(bool ok, const std::string& what) {
    if (!ok) text_ += (text_.empty() ? "" : "\n  ") + what;
  }
  bool Any() const { return !text_.empty(); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The end of a cut call: the exit and its report, the caller's bytes as the
// door sent them, and the user file as the door's screen says the games had
// left the record. Returns the settlements on the door's screen.
std::vector<Settlement> CheckSavedAsScreenShows(const CallRun& run, const DoorNode& node, int code, const char* reason,
                                                Problems& problems) {
  problems.Expect(run.status.ExitedWith(code), run.status.Describe() + " instead of exit status " +
                                                   std::to_string(code) +
                                                   (run.stopped.empty() ? "" : "; the caller: " + run.stopped));
  const std::string report = Report(code, reason);
  problems.Expect(run.screen.ends_with(report), "the screen ends \"" + Tail(run.screen) + "\"");
  problems.Expect(run.errors.empty(), "standard error: " + run.errors);
  if (!run.screen.ends_with(report)) return {};
  const std::string screen = run.screen.substr(0, run.screen.size() - report.size());
  // Bells go to the line only, not to the local copy.
  std::string heard = run.received;
  std::erase(heard, '\a');
  if (!screen.starts_with(heard)) {
    const std::size_t at = static_cast<std::size_t>(
        std::mismatch(heard.begin(), heard.end(), screen.begin(), screen.end()).first - heard.begin());
    const std::size_t from = at < 60 ? 0 : at - 60;
    problems.Expect(false, "from byte " + std::to_string(at) + " of " + std::to_string(heard.size()) +
                               " the caller got \"" + Printable(heard.substr(from, 100)) +
                               "\" where the door's screen shows \"" + Printable(screen.substr(from, 100)) + "\"");
  }
  std::vector<Settlement> settled;
  try {
    settled = testing_support::SettlementsOnScreen(screen);
  } catch (const std::exception& e) {
    problems.Expect(false, std::string("the door's screen does not read as games: ") + e.what());
    return {};
  }
  const Tallies after = testing_support::TalliesAfter(kStartTallies, settled);
  const std::string expected =
      testing_support::UserFileWithTallies(node.UserFileBytes(), kCallerSlot, after, kKPerDownload);
  problems.Expect(run.user_file == expected,
                  "USER.LST after " + std::to_string(settled.size()) + " settled games (" +
                      std::to_string(after.download_k) + " K, " + std::to_string(after.time_bank) +
                      " minutes): " + testing_support::UserFileDifference(expected, run.user_file));
  return settled;
}

// Whether the door stopped after a game's verdict but before the whole of
// its result line: there only the order of the record's change and the
// result line decides what is saved.
bool StoppedMidSettlement(const std::vector<Settlement>& on_screen) {
  return !on_screen.empty() && !on_screen.back().shown;
}

// Runs count calls in parallel; check(i) returns the problems of run i.
// Each failing run is one failure; after a few the rest are skipped.
void Sweep(std::size_t count, const std::function<std::string(std::size_t)>& describe,
           const std::function<void(std::size_t, Problems&)>& check) {
  std::atomic<int> failing{0};
  testing_support::RunInParallel(count, testing_support::SweepWorkers(), [&](std::size_t i) {
    if (failing >= kFailingRunsShown) return;
    SCOPED_TRACE(describe(i));
    Problems problems;
    check(i, problems);
    if (problems.Any()) {
      ADD_FAILURE() << describe(i) << ":\n  " << problems.text();
      if (++failing == kFailingRunsShown) ADD_FAILURE() << "further runs skipped";
    }
  });
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// ---------------------------------------------------------------------------
// The caller hangs up, or the door gets SIGHUP, after k bytes.

// The wall clock stands still and the random source counts for these calls,
// so the games draw alike in every call and the same k cuts every call at the
// same byte. The monotonic
// clock, which times the door's line checks, runs on.
Environment StillClock() {
  return testing_support::FakeClockEnvironment("2024-01-01 12:00:00", false).value_or(Environment{});
}

struct CleanCall {
  bool ok = false;
  CallRun run;
  std::vector<Settlement> settlements;  // on what the caller received
  std::size_t last_prompt_end = 0;      // just past the final screen's "Press Any Key"
};

const CleanCall& TheCleanCall() {
  static CleanCall clean;
  static std::once_flag once;
  std::call_once(once, [] {
    const DoorNode node = RemoteNode();
    clean.run = RunCall(node, StillClock(), LinePlan{});
    EXPECT_TRUE(clean.run.status.ExitedWith(0)) << clean.run.status.Describe() << "; " << clean.run.stopped;
    EXPECT_EQ(clean.run.stopped, "");
    EXPECT_EQ(clean.run.screen, clean.run.received + Report(0, kNormal)) << Tail(clean.run.screen);
    clean.settlements = testing_support::SettlementsOnScreen(clean.run.received);
    EXPECT_EQ(clean.settlements.size(), 6u);
    const Tallies after = testing_support::TalliesAfter(kStartTallies, clean.settlements);
    const std::string expected =
        testing_support::UserFileWithTallies(node.UserFileBytes(), kCallerSlot, after, kKPerDownload);
    EXPECT_TRUE(clean.run.user_file == expected) << testing_support::UserFileDifference(expected, clean.run.user_file);
    const std::size_t prompt = clean.run.received.rfind("Press Any Key");
    if (prompt != std::string::npos) clean.last_prompt_end = prompt + 13;
    clean.ok = clean.run.status.ExitedWith(0) && clean.settlements.size() == 6 && clean.run.user_file == expected &&
               clean.last_prompt_end > 0;
  });
  return clean;
}

// Cuts spread over the whole call, and close around every settlement: the
// verdict line's end, where the door changes the record, and the result
// line's first and last bytes.
std::vector<std::size_t> DropPoints(const CleanCall& clean) {
  constexpr std::size_t kSpread = 160;
  const std::size_t last = clean.last_prompt_end;
  std::set<std::size_t> points;
  for (std::size_t i = 0; i < kSpread; ++i) points.insert(1 + i * (last - 1) / (kSpread - 1));
  for (const Settlement& game : clean.settlements) {
    for (int d = -2; d <= 1; ++d) points.insert(game.verdict_end + d);
    for (int d = -3; d <= 2; ++d) points.insert(game.result_start + d);
    points.insert((game.result_start + game.result_end) / 2);
    for (int d = -3; d <= 2; ++d) points.insert(game.result_end + d);
  }
  std::vector<std::size_t> sorted;
  for (std::size_t k : points) {
    if (k >= 1 && k <= last) sorted.push_back(k);
  }
  return sorted;
}

// Where a cut fell against the result lines of its own call.
struct Coverage {
  std::mutex mutex;
  int just_before = 0;  // within 3 bytes before a result line
  int inside = 0;
  int just_after = 0;  // within 3 bytes after one
  int door_ahead = 0;  // the door had settled a game whose result the caller had not wholly got
  int like_clean = 0;  // the caller's bytes were the clean call's first k
  int mid_settlement = 0;

  void Count(std::size_t k, const std::vector<Settlement>& on_screen, bool door_ahead_here, bool alike) {
    std::lock_guard lock(mutex);
    for (const Settlement& game : on_screen) {
      if (!game.shown) continue;
      if (k + 3 >= game.result_start && k < game.result_start) ++just_before;
      if (k >= game.result_start && k < game.result_end) ++inside;
      if (k >= game.result_end && k < game.result_end + 3) ++just_after;
    }
    if (door_ahead_here) ++door_ahead;
    if (alike) ++like_clean;
    if (StoppedMidSettlement(on_screen)) ++mid_settlement;
  }
};

void DropSweep(LineCutAction action) {
  const auto start = Clock::now();
  const CleanCall& clean = TheCleanCall();
  ASSERT_TRUE(clean.ok) << "the call without a cut went wrong";
  const std::vector<std::size_t> points = DropPoints(clean);
  const DoorNode node = RemoteNode();
  const Environment environment = StillClock();
  Coverage coverage;
  Sweep(
      points.size(), [&](std::size_t i) { return "cut after " + std::to_string(points[i]) + " bytes"; },
      [&](std::size_t i, Problems& problems) {
        const std::size_t k = points[i];
        LinePlan plan;
        plan.pass_bytes = k;
        plan.action = action;
        plan.signal = SIGHUP;
        const CallRun run = RunCall(node, environment, plan);
        if (!run.cut && run.status.ExitedWith(0) && environment.empty()) {
          // Without the still clock the games draw anew, and this call was
          // over before k bytes.
          CheckSavedAsScreenShows(run, node, 0, kNormal, problems);
          return;
        }
        problems.Expect(run.cut && run.received.size() == k,
                        "the caller got " + std::to_string(run.received.size()) + " bytes");
        problems.Expect(run.line_ended, "the caller's script stopped without the line ending: " + run.stopped);
        const std::vector<Settlement> on_screen = CheckSavedAsScreenShows(run, node, 1, kCarrierLost, problems);
        // The door can be ahead of the caller by what it had sent, but never
        // by more than the game whose last key the caller had typed.
        std::size_t seen = 0;
        for (const Settlement& game : testing_support::SettlementsOnScreen(run.received)) seen += game.shown ? 1 : 0;
        problems.Expect(on_screen.size() >= seen && on_screen.size() <= seen + 1,
                        "the door saved after " + std::to_string(on_screen.size()) +
                            " games while the caller had seen the results of " + std::to_string(seen));
        coverage.Count(k, on_screen, on_screen.size() > seen, run.received == clean.run.received.substr(0, k));
      });
  std::printf(
      "[ sweep    ] %s: %zu cuts over %zu bytes in %.1f s; result lines cut just before %d, inside %d, "
      "just after %d times; door a game ahead %d times; door stopped between a verdict and its result line's end %d "
      "times; %d calls alike the clean call%s\n",
      action == LineCutAction::kHangUp ? "caller hangs up" : "SIGHUP", points.size(), clean.last_prompt_end,
      SecondsSince(start), coverage.just_before, coverage.inside, coverage.just_after, coverage.door_ahead,
      coverage.mid_settlement, coverage.like_clean, StillClock().empty() ? " (no libfaketime: the draws differ)" : "");
}

TEST(DropSweepTest, CallerHangsUpAfterAnyByteAndTheRecordIsWhatTheScreenLastSettled) {
  DropSweep(LineCutAction::kHangUp);
}

TEST(DropSweepTest, HangupSignalAfterAnyByteAndTheRecordIsWhatTheScreenLastSettled) {
  DropSweep(LineCutAction::kSignalDoor);
}

// SIGHUP a few microseconds after the key that ends a game, so that it comes
// while the door is still writing the game's end: its verdict, the record's
// change and the result line. Where exactly it lands is up to the scheduler;
// every run is checked against where it did land.
TEST(DropSweepTest, HangupSignalWhileTheDoorAnswersAGamesLastKey) {
  if (StillClock().empty())
    GTEST_SKIP() << "libfaketime is not installed: without it the keys differ from call to call";
  const auto start = Clock::now();
  const CleanCall& clean = TheCleanCall();
  ASSERT_TRUE(clean.ok) << "the call without a cut went wrong";
  // The key batch after which each game's verdict came.
  std::vector<std::size_t> last_keys;
  for (const Settlement& game : clean.settlements) {
    std::size_t keys = 0;
    for (const testing_support::KeyMark& mark : clean.run.key_marks) {
      if (mark.line_bytes < game.verdict_end) keys = mark.keys;
    }
    last_keys.push_back(keys);
  }
  constexpr int kDelays = 100;
  constexpr int kDelayStepMicroseconds = 1;
  const std::size_t count = last_keys.size() * kDelays;
  const DoorNode node = RemoteNode();
  const Environment environment = StillClock();
  std::mutex mutex;
  int mid_settlement = 0;
  int after_result = 0;
  Sweep(
      count,
      [&](std::size_t i) {
        return "SIGHUP " + std::to_string(i % kDelays * kDelayStepMicroseconds) + " us after key " +
               std::to_string(last_keys[i / kDelays]) + ", the last of game " + std::to_string(i / kDelays + 1);
      },
      [&](std::size_t i, Problems& problems) {
        LinePlan plan;
        plan.signal = SIGHUP;
        plan.signal_after_keys = last_keys[i / kDelays];
        plan.signal_delay = std::chrono::microseconds(i % kDelays * kDelayStepMicroseconds);
        const CallRun run = RunCall(node, environment, plan);
        problems.Expect(run.signalled, "no signal was sent");
        problems.Expect(run.line_ended, "the caller's script stopped without the line ending: " + run.stopped);
        const std::vector<Settlement> on_screen = CheckSavedAsScreenShows(run, node, 1, kCarrierLost, problems);
        // The game the key ended may or may not have settled, no other.
        const std::size_t game = i / kDelays + 1;
        problems.Expect(on_screen.size() == game || on_screen.size() == game - 1,
                        "the door stopped after " + std::to_string(on_screen.size()) + " settled games");
        std::lock_guard lock(mutex);
        if (StoppedMidSettlement(on_screen)) ++mid_settlement;
        if (on_screen.size() == game && on_screen.back().shown) ++after_result;
      });
  std::printf(
      "[ sweep    ] SIGHUP after a game's last key: %zu calls in %.1f s; the door stopped between the verdict "
      "and its result line's end %d times, before the verdict %zu times, after the result line %d times\n",
      count, SecondsSince(start), mid_settlement, count - mid_settlement - after_result, after_result);
}

// ---------------------------------------------------------------------------
// The call's time runs out, or the caller falls silent, on a fast clock.

constexpr int kFastRate = 300;  // a minute in 0.2 s, an idle cut-off in 1.2 s

Environment FastClock(int start_second) {
  char faketime[64];
  std::snprintf(faketime, sizeof faketime, "@2024-01-01 12:00:%02d x%d", start_second, kFastRate);
  return testing_support::FakeClockEnvironment(faketime, true).value_or(Environment{});
}

// Why the fast clock cannot be used, if it cannot: a caller with three
// minutes left who never types must be out of time within seconds.
std::optional<std::string> FastClockProblem() {
  static std::optional<std::string> problem;
  static std::once_flag once;
  std::call_once(once, [] {
    if (FastClock(0).empty()) {
      problem = "libfaketime is not installed (Debian package libfaketime)";
      return;
    }
    DoorNode node = RemoteNode();
    node.time_left = "3";
    TempDir dir;
    node.Write(dir);
    LinePlan plan;
    plan.pass_keys = 0;
    RelayedCall call(dir.path(), FastClock(0), plan);
    const ExitStatus status = call.Finish(std::chrono::seconds(5));
    if (!status.ExitedWith(2)) {
      problem = "under libfaketime the door ended with " + status.Describe() +
                " rather than out of time within 5 s; its standard error: " + call.door().StandardError();
    }
  });
  return problem;
}

std::string Histogram(const std::map<std::size_t, int>& counts) {
  std::string text;
  for (const auto& [games, runs] : counts) text += " " + std::to_string(games) + ":" + std::to_string(runs);
  return text;
}

TEST(FastClockSweepTest, TimeRunningOutAnywhereInTheCallSavesWhatTheScreenLastSettled) {
  if (const std::optional<std::string> problem = FastClockProblem()) GTEST_SKIP() << *problem;
  const auto start = Clock::now();
  // Keys held back a little, so the call lasts more than ten fast minutes;
  // the clock starts at several seconds into its minute.
  constexpr int kPhases[] = {0, 12, 24, 36, 48};
  constexpr int kMostMinutes = 12;
  struct Cut {
    int phase;
    int minutes;
  };
  std::vector<Cut> cuts;
  for (const int phase : kPhases) {
    for (int minutes = 1; minutes <= kMostMinutes; ++minutes) cuts.push_back({phase, minutes});
  }
  std::mutex mutex;
  std::map<std::size_t, int> settled_counts;
  int whole_calls = 0;
  int mid_settlement = 0;
  Sweep(
      cuts.size(),
      [&](std::size_t i) {
        return std::to_string(cuts[i].minutes) + " minutes left, clock at second " + std::to_string(cuts[i].phase);
      },
      [&](std::size_t i, Problems& problems) {
        DoorNode node = RemoteNode();
        node.time_left = std::to_string(cuts[i].minutes);
        LinePlan plan;
        plan.key_delay = std::chrono::milliseconds(40);
        const CallRun run = RunCall(node, FastClock(cuts[i].phase), plan);
        const bool whole = run.status.ExitedWith(0);  // the call was over before its time
        problems.Expect(whole || run.line_ended, "the caller's script stopped without the line ending: " + run.stopped);
        const std::vector<Settlement> on_screen =
            CheckSavedAsScreenShows(run, node, whole ? 0 : 2, whole ? kNormal : kOutOfTime, problems);
        std::lock_guard lock(mutex);
        if (whole) {
          ++whole_calls;
        } else {
          ++settled_counts[on_screen.size()];
          mid_settlement += StoppedMidSettlement(on_screen) ? 1 : 0;
        }
      });
  std::printf(
      "[ sweep    ] time runs out: %zu calls in %.1f s; games settled at the cut (games:calls):%s; "
      "cut between a verdict and its result line's end %d times; %d calls were over in time\n",
      cuts.size(), SecondsSince(start), Histogram(settled_counts).c_str(), mid_settlement, whole_calls);
  // Up to nine minutes the paced call cannot be over; the time limit must
  // have cut those calls at least.
  EXPECT_LE(whole_calls, static_cast<int>(cuts.size()) / 2) << "calls that ran out of time went on";
}

TEST(FastClockSweepTest, CallerFallingSilentAfterAnyKeySavesWhatTheScreenLastSettled) {
  if (const std::optional<std::string> problem = FastClockProblem()) GTEST_SKIP() << *problem;
  const auto start = Clock::now();
  DoorNode node = RemoteNode();
  node.time_left = "30000";  // the clock runs fast; only the idle limit may end these calls

  const CallRun whole = RunCall(node, FastClock(0), LinePlan{});
  ASSERT_TRUE(whole.status.ExitedWith(0)) << whole.status.Describe() << "; " << whole.stopped;
  ASSERT_GT(whole.keys_passed, 20u);
  // After the last key the door quits; every key before it leaves a key wait.
  const std::size_t keys = whole.keys_passed;

  std::mutex mutex;
  std::map<std::size_t, int> settled_counts;
  int whole_calls = 0;
  int mid_settlement = 0;
  Sweep(
      keys, [&](std::size_t j) { return "silent after " + std::to_string(j) + " keys"; },
      [&](std::size_t j, Problems& problems) {
        LinePlan plan;
        plan.pass_keys = j;
        const CallRun run = RunCall(node, FastClock(0), plan);
        std::vector<Settlement> on_screen;
        const bool whole = run.status.ExitedWith(0) && run.keys_passed <= j;
        if (whole) {
          // The games drew so that this call needed no more keys: it ended whole.
          on_screen = CheckSavedAsScreenShows(run, node, 0, kNormal, problems);
        } else {
          problems.Expect(run.keys_passed == j, "the door took " + std::to_string(run.keys_passed) + " keys");
          problems.Expect(run.line_ended, "the caller's script stopped without the line ending: " + run.stopped);
          // One bell at the fifth idle minute, three at the sixth, then the end.
          problems.Expect(run.received.ends_with("\a\a\a\a") && !run.received.ends_with("\a\a\a\a\a"),
                          "the line ends \"" + Tail(run.received, 60) + "\"");
          on_screen = CheckSavedAsScreenShows(run, node, 3, kOutOfTime, problems);
        }
        std::lock_guard lock(mutex);
        if (whole) {
          ++whole_calls;
        } else {
          ++settled_counts[on_screen.size()];
          mid_settlement += StoppedMidSettlement(on_screen) ? 1 : 0;
        }
      });
  std::printf(
      "[ sweep    ] caller falls silent: %zu calls in %.1f s; games settled at the cut (games:calls):%s; "
      "cut between a verdict and its result line's end %d times; %d calls needed no more keys and ended whole\n",
      keys, SecondsSince(start), Histogram(settled_counts).c_str(), mid_settlement, whole_calls);
}

}  // namespace
