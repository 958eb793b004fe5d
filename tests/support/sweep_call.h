// Calls to the real program that end at a chosen point, for sweeps over the
// ways a call can end: the door on a pty named by its path, the caller's end
// of it passed on to a ScriptedCaller by a relay thread that lets through
// exactly as many bytes and keys as the test says, then hangs up or signals
// the door. And what the door's local screen says was settled, so a test can
// tell the record the door must have written back.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"
#include "support/caller.h"
#include "support/process.h"

namespace testing_support {

using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

inline constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

enum class LineCutAction {
  kHangUp,      // the caller closes the pty master
  kSignalDoor,  // the door gets a signal; the line stays up
};

struct LinePlan {
  // Bytes passed on to the caller; right after the last of them the cut.
  std::size_t pass_bytes = kNoLimit;
  LineCutAction action = LineCutAction::kHangUp;
  int signal = 0;  // for kSignalDoor
  // Key bytes passed on to the door; the caller's later keys are dropped.
  std::size_t pass_keys = kNoLimit;
  // Each batch of keys waits this long before it goes on, to stretch a call
  // over a fast clock's minutes.
  std::chrono::milliseconds key_delay{0};
  // The door gets signal this long after the key that brings the key bytes
  // passed to signal_after_keys, to catch it while it answers that key. The
  // line stays up and the caller gets all the door sends.
  std::size_t signal_after_keys = kNoLimit;
  std::chrono::microseconds signal_delay{0};
};

// A batch of keys as the relay passed it on: the key bytes passed with it
// and the bytes the door had sent before it.
struct KeyMark {
  std::size_t keys = 0;
  std::size_t line_bytes = 0;
};

// The door on the slave side of a new pty, named by path in DOOR_COM1, and
// the relay between its master and the caller.
class RelayedCall {
 public:
  // directory: the node directory. The drop file there must name COM1.
  RelayedCall(const std::filesystem::path& directory, const Environment& environment, LinePlan plan);
  ~RelayedCall();
  RelayedCall(const RelayedCall&) = delete;
  RelayedCall& operator=(const RelayedCall&) = delete;

  ScriptedCaller& caller() { return *caller_; }
  ChildProcess& door() { return *door_; }

  // Waits for the door (killed after limit) and for the relay to drain.
  ExitStatus Finish(std::chrono::milliseconds limit = std::chrono::seconds(20));

  // Only after Finish: whether the cut came, how many key bytes went to the
  // door, everything the relay read from the master.
  bool cut() const { return cut_; }
  bool signalled() const { return signalled_; }
  std::size_t keys_passed() const { return keys_passed_; }
  const std::vector<KeyMark>& key_marks() const { return key_marks_; }
  const std::string& line_bytes() const { return line_bytes_; }

 private:
  void Relay();
  void CutLine();
  void SignalAfterKey();
  void SignalDoor();

  LinePlan plan_;
  std::unique_ptr<ChildProcess> door_;
  std::unique_ptr<ScriptedCaller> caller_;
  platform::UniqueFd master_;
  platform::UniqueFd kept_slave_;  // until the door has the line open
  platform::UniqueFd to_caller_;
  platform::UniqueFd from_caller_;
  platform::UniqueFd door_exit_;  // a pidfd
  platform::UniqueFd stop_read_;
  platform::UniqueFd stop_write_;
  platform::UniqueFd console_keys_;  // the door's local keyboard, left silent
  std::thread relay_;
  std::mutex relay_mutex_;
  std::condition_variable relay_ended_;
  bool relay_done_ = false;
  // Written by the relay thread only, read after it is joined.
  bool cut_ = false;
  bool signalled_ = false;
  std::vector<KeyMark> key_marks_;
  std::size_t passed_ = 0;
  std::size_t keys_passed_ = 0;
  std::string line_bytes_;
};

// One game's settlement as the door's screen shows it. Offsets count the
// screen's bytes, ANSI sequences included.
struct Settlement {
  enum class Game { kHighLow, kNumberGuess, kBlackJack };
  Game game = Game::kHighLow;
  bool k_bytes = false;
  std::int32_t stake = 0;             // "You have N ..."
  std::int32_t bet = 0;               // as echoed
  bool won = false;                   // from the verdict line
  std::size_t verdict_end = 0;        // just past the verdict line's CR LF
  std::optional<std::int32_t> shown;  // "You now have N ...", when the line came whole
  std::size_t result_start = 0;       // where "You now have" starts, when shown
  std::size_t result_end = 0;         // just past its CR LF, when shown
};

// Every settlement on the screen (ANSI sequences are taken out first). A game
// counts as settled once its verdict line has come through its CR LF: the
// door changes the record right after it, before the result line. Throws
// on a game whose screen does not read as expected.
std::vector<Settlement> SettlementsOnScreen(std::string_view screen);

// The tallies a caller's record holds.
struct Tallies {
  std::int32_t download_k = 0;
  std::int16_t time_bank = 0;
  bool k_settled = false;  // a K-byte game settled, so the download count was recounted
};

// The tallies after the settlements, from the starting ones. Non-fatal
// failures where a screen's stake or result disagrees with the sum, or a
// verdict with the way the tally moved.
Tallies TalliesAfter(Tallies start, const std::vector<Settlement>& settlements);

// The user file with the record in slot holding these tallies, as the door
// writes it back: after a K-byte game the download count is the tally over
// k_per_download, rounded half away from zero.
std::string UserFileWithTallies(std::string bytes, std::size_t slot, Tallies tallies, double k_per_download);

// Where two user files differ, as record slot and byte offset in it, for
// failure messages; empty when they are the same.
std::string UserFileDifference(std::string_view expected, std::string_view actual);

// The door's clock under libfaketime, as environment changes: faketime is
// the FAKETIME value, monotonic_too whether the monotonic clock is faked as
// well. nullopt when the library is not installed.
std::optional<Environment> FakeClockEnvironment(std::string_view faketime, bool monotonic_too);

// Runs run(0) .. run(count - 1) on up to workers threads; an exception
// from one is a test failure naming its index.
void RunInParallel(std::size_t count, std::size_t workers, const std::function<void(std::size_t)>& run);
// Workers for a sweep: half the machine, within 2..8.
std::size_t SweepWorkers();

}  // namespace testing_support
