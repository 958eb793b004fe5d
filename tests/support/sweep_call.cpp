/*
 * Runs the real door on a pty and steps in at a chosen byte or key, then works out from the door's
 * screen what its user record should hold. RelayedCall starts the door and a relay thread that
 * carries bytes between the pty master and a ScriptedCaller, hanging up or signalling the door at
 * the planned point; Finish joins that thread, and only then may its counters be read.
 * SettlementsOnScreen turns a captured screen into settled games, TalliesAfter sums them from the
 * starting tallies, and UserFileWithTallies puts the sum into a user file image for comparison.
 * The remaining helpers fake the door's clock and spread runs over threads.
 */
#include "support/sweep_call.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "casino/user_record.h"
#include "runtime/real48.h"
#include "support/posix_test_io.h"

namespace testing_support {
namespace {

using Game = Settlement::Game;

// Reads errno, so it must come straight after the call that failed, with nothing in between that
// could change it.
[[noreturn]] void Fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// The plain text of a screen, and for each of its characters the offset of
// the byte it came from, so what is found in the text can be placed in the
// bytes.
struct PlainScreen {
  std::string text;
  std::vector<std::size_t> offsets;

  // Drops each ESC [ sequence up to its final byte in '@'..'~'; one that is cut off swallows the
  // rest of the screen. For ESC [ 1 m H i the text is "Hi" and the offsets are 4, 5 and 6.
  explicit PlainScreen(std::string_view screen) {
    for (std::size_t i = 0; i < screen.size(); ++i) {
      if (screen[i] == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
        std::size_t end = i + 2;
        while (end < screen.size() && !(screen[end] >= '@' && screen[end] <= '~')) ++end;
        i = end;
        continue;
      }
      text.push_back(screen[i]);
      offsets.push_back(i);
    }
    // One entry past the text, so a position at the very end of the text still has a byte offset.
    offsets.push_back(screen.size());
  }
  // The byte offset just past the plain text's first end characters.
  std::size_t ByteOffsetAfter(std::size_t end) const { return end == 0 ? 0 : offsets[end - 1] + 1; }
};

struct Verdict {
  std::string_view line;
  bool won;
};

// The games' verdict lines, and which of them are wins for the caller.
constexpr Verdict kPlainVerdicts[] = {{"You Won!", true}, {"You Lost...", false}};
// The order within the table does not matter: ParseGame takes whichever line comes first on the
// screen.
constexpr Verdict kBlackJackVerdicts[] = {
    {"Five-Cards! You Win!", true}, {"Dealer BlackJack.", false},
    {"BLACKJACK !!!", true},        {"Dealer wins on a Tie...", false},
    {"You beat him!", true},        {"You Lost...", false},
    {"Dealer Busts.", true},        {"Dealer Busted!", true},
    {"You Busted!", false},
};

struct Title {
  std::string_view text;
  Game game;
};

constexpr Title kTitles[] = {{"High / Low - Casino KRO!", Game::kHighLow},
                             {"Number Guess - Casino KRO!", Game::kNumberGuess},
                             {"BlackJack! - Casino KRO!", Game::kBlackJack}};

constexpr std::string_view kLineEnd = "\r\n";
// The trailing space belongs to the prompt, so the echoed bet starts right where this ends.
constexpr std::string_view kBetPrompt = "How much do you want to gamble : ";
constexpr std::string_view kResultStart = "You now have ";

// Reads an optional minus and digits at the given position and throws when there is no digit, so a
// changed screen layout shows up as an error and not as a zero. digits_end, when given, receives
// the position after the last digit.
std::int32_t NumberAt(std::string_view text, std::size_t at, std::size_t* digits_end = nullptr) {
  std::size_t end = at;
  if (end < text.size() && text[end] == '-') ++end;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == at || (end == at + 1 && text[at] == '-')) {
    throw std::runtime_error("no number at \"" + Printable(text.substr(at, 40)) + "\"");
  }
  if (digits_end != nullptr) *digits_end = end;
  return static_cast<std::int32_t>(std::stol(std::string(text.substr(at, end - at))));
}

// Parses one game's screen, [from, to) in the plain text. False when it
// ends before the game settled.
bool ParseGame(const PlainScreen& plain, std::size_t from, std::size_t to, Settlement& game) {
  // Cut only at the end, so positions found here are also positions in plain.text and can be
  // looked up in its offsets.
  const std::string_view text = std::string_view(plain.text).substr(0, to);
  const std::size_t stake_at = text.find("You have ", from);
  if (stake_at == std::string_view::npos) return false;
  const std::size_t stake_end = text.find(kLineEnd, stake_at);
  if (stake_end == std::string_view::npos) return false;
  game.stake = NumberAt(text, stake_at + 9);
  // Looked for in the stake line alone, since the same word may turn up later in the result line.
  game.k_bytes = text.substr(stake_at, stake_end - stake_at).find("K-Bytes") != std::string_view::npos;

  // The entry after the last prompt is the one the game took.
  const std::size_t prompt = text.rfind(kBetPrompt);
  // A prompt that stands before the stake line's end does not belong to this stake, so the game
  // counts as not yet settled.
  if (prompt == std::string_view::npos || prompt < stake_end) return false;
  const std::size_t entry = prompt + kBetPrompt.size();
  const std::size_t entry_end = text.find(kLineEnd, entry);
  if (entry_end == std::string_view::npos) return false;
  game.bet = NumberAt(text, entry);

  const std::span<const Verdict> verdicts = game.game == Game::kBlackJack ? std::span<const Verdict>(kBlackJackVerdicts)
                                                                          : std::span<const Verdict>(kPlainVerdicts);
  std::size_t verdict_end = std::string_view::npos;
  for (const Verdict& verdict : verdicts) {
    // The line breaks on both sides keep a verdict from matching inside a longer line and leave
    // out one that was cut short. The search starts at the entry's own CR LF, which can serve as
    // the leading one: after "50" at position E, the CR LF is at E+2, and the 12 characters of
    // "You Won!" with its breaks end at E+14.
    const std::string line = std::string(kLineEnd) + std::string(verdict.line) + std::string(kLineEnd);
    const std::size_t at = text.find(line, entry_end);
    // Keeps the match that ends first; npos is the largest value, so the first one found always
    // replaces it.
    if (at != std::string_view::npos && at + line.size() < verdict_end) {
      verdict_end = at + line.size();
      game.won = verdict.won;
    }
  }
  if (verdict_end == std::string_view::npos) return false;
  game.verdict_end = plain.ByteOffsetAfter(verdict_end);

  if (text.substr(verdict_end).starts_with(kResultStart)) {
    const std::size_t result_end = text.find(kLineEnd, verdict_end);
    // A result line cut off before its CR LF leaves shown empty, yet the game still counts as
    // settled by its verdict.
    if (result_end != std::string_view::npos) {
      std::size_t digits_end = 0;
      game.shown = NumberAt(text, verdict_end + kResultStart.size(), &digits_end);
      const std::string_view ending = text.substr(digits_end, result_end - digits_end);
      if ((ending == " K-Bytes DownLoaded.") != game.k_bytes) {
        throw std::runtime_error("result line \"" + Printable(text.substr(verdict_end, result_end - verdict_end)) +
                                 "\" after a stake line of the other mode");
      }
      // Taken from the offset of the "Y" itself, so ANSI sequences between verdict and result lie
      // before result_start but after verdict_end.
      game.result_start = plain.offsets[verdict_end];
      game.result_end = plain.ByteOffsetAfter(result_end + kLineEnd.size());
    }
  }
  return true;
}

// Holds the value at the ends of the 16-bit range instead of wrapping: 32760 + 100 gives 32767.
std::int16_t HeldIn16Bits(std::int64_t value) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, INT16_MIN, INT16_MAX));
}

// Null when the configured path is empty or cannot be read, which FakeClockEnvironment passes on
// as nullopt.
const char* FakeTimeLibrary() {
  const char* path = CASKRO_FAKETIME_LIBRARY;
  return *path != '\0' && ::access(path, R_OK) == 0 ? path : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------

RelayedCall::RelayedCall(const std::filesystem::path& directory, const Environment& environment, LinePlan plan)
    : plan_(plan) {
  PtyPair pty;
  // A raw line from the start: the door gives back the settings it found,
  // and a line that echoed would answer keys still arriving after that.
  termios raw{};
  if (::tcgetattr(pty.slave.fd(), &raw) != 0) Fail("tcgetattr");
  ::cfmakeraw(&raw);
  if (::tcsetattr(pty.slave.fd(), TCSANOW, &raw) != 0) Fail("tcsetattr");
  PipePair console;
  ChildSetup setup;
  setup.directory = directory;
  setup.environment = {{"DOOR_COM1", pty.slave_path}, {"DOOR_COM2", std::nullopt}};
  setup.environment.insert(setup.environment.end(), environment.begin(), environment.end());
  // A console that stays open and silent: the door's local keyboard.
  setup.standard_input = std::move(console.read_end);
  // Kept open for the life of the call; closing it would give the door an end of file on its
  // standard input.
  console_keys_ = std::move(console.write_end);
  door_ = std::make_unique<ChildProcess>(std::move(setup));

  master_ = std::move(pty.master);
  // Until the door opens the slave, this is what keeps reads of the master from failing as if the
  // line had ended.
  kept_slave_ = std::move(pty.slave);
  PipePair down;
  PipePair up;
  // Room for a whole call, so the relay never waits for the caller.
  ::fcntl(down.write_end.fd(), F_SETPIPE_SZ, 1 << 20);
  caller_ = std::make_unique<ScriptedCaller>(std::move(down.read_end), std::move(up.write_end));
  to_caller_ = std::move(down.write_end);
  from_caller_ = std::move(up.read_end);
  door_exit_.Reset(static_cast<int>(::syscall(SYS_pidfd_open, door_->pid(), 0)));
  if (!door_exit_.IsOpen()) Fail("pidfd_open");
  PipePair stop;
  stop_read_ = std::move(stop.read_end);
  stop_write_ = std::move(stop.write_end);
  // Zero has to be handled here: the relay cuts only after passing bytes, and a read limited to
  // zero bytes would look to it like the end of the line. The thread is not running yet, so
  // nothing races with this.
  if (plan_.pass_bytes == 0) CutLine();
  // Started last, because the relay uses the descriptors, the plan and the pidfd set up above.
  relay_ = std::thread([this] { Relay(); });
}

// The relay must be joined before the members go: it works on them, and destroying a thread that
// is still joinable ends the process. After Finish there is nothing left to do here.
RelayedCall::~RelayedCall() {
  // A door still running is killed by its ChildProcess; the relay then sees
  // the line end, or is told to stop.
  if (relay_.joinable()) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(stop_write_.fd(), &byte, 1);
    relay_.join();
  }
}

// Runs on the relay thread, or in the constructor before that thread exists. Hanging up closes the
// test's own slave along with the master, which also ends the relay's loop. With a signal the
// master stays open, so the relay goes on reading what the door still sends. Either way the caller
// sees the end of its input.
void RelayedCall::CutLine() {
  cut_ = true;
  if (plan_.action == LineCutAction::kHangUp) {
    master_.Reset();
    kept_slave_.Reset();
  } else {
    SignalDoor();
  }
  to_caller_.Reset();
}

// Through the pidfd: the door may have ended, and its number may be
// another process's by now.
void RelayedCall::SignalDoor() { ::syscall(SYS_pidfd_send_signal, door_exit_.fd(), plan_.signal, nullptr, 0); }

// Holds up the relay while it spins, so what the door sends meanwhile waits in the pty and is read
// by a later round.
void RelayedCall::SignalAfterKey() {
  // A sleep would oversleep by more than the door takes to answer a key.
  const auto until = std::chrono::steady_clock::now() + plan_.signal_delay;
  while (std::chrono::steady_clock::now() < until) {
  }
  signalled_ = true;
  SignalDoor();
}

// One round serves the stop request first, then the door's end, then keys, then the door's output.
// Closed sources are given to poll as -1, which it skips. An interrupted read just starts another
// round.
void RelayedCall::Relay() {
  std::array<char, 4096> buffer;
  while (master_.IsOpen()) {
    std::array<pollfd, 4> fds = {
        pollfd{master_.fd(), POLLIN, 0}, pollfd{from_caller_.IsOpen() ? from_caller_.fd() : -1, POLLIN, 0},
        pollfd{kept_slave_.IsOpen() ? door_exit_.fd() : -1, POLLIN, 0}, pollfd{stop_read_.fd(), POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[3].revents != 0) break;
    // A door that ended before it sent a byte: the master sees the end only
    // once the test's own slave is closed too.
    if (fds[2].revents != 0) kept_slave_.Reset();
    if (fds[1].revents != 0) {
      const ssize_t got = ::read(from_caller_.fd(), buffer.data(), buffer.size());
      if (got <= 0) {
        if (got < 0 && errno == EINTR) continue;
        from_caller_.Reset();
      } else if (!cut_ || plan_.action == LineCutAction::kSignalDoor) {
        // The inner min keeps the subtraction from wrapping below zero. With pass_keys 5, 3
        // already passed and 4 just read, min(4, 5 - 3) lets 2 through and the other 2 are
        // dropped.
        const std::size_t allowed =
            std::min(static_cast<std::size_t>(got), plan_.pass_keys - std::min(plan_.pass_keys, keys_passed_));
        if (allowed > 0) {
          if (plan_.key_delay.count() > 0) std::this_thread::sleep_for(plan_.key_delay);
          const platform::FdTransfer put =
              platform::WriteAll(master_.fd(), {reinterpret_cast<const std::uint8_t*>(buffer.data()), allowed});
          keys_passed_ += put.bytes;
          // Recorded before the door's output is read in this round, so line_bytes holds only what
          // the relay had read before these keys went out.
          key_marks_.push_back({keys_passed_, line_bytes_.size()});
          // Keys go out in batches, so the count may jump past the mark: with signal_after_keys 3,
          // a batch that takes it from 2 to 5 sets off the signal after 5. It is sent once per
          // call.
          if (!signalled_ && keys_passed_ >= plan_.signal_after_keys) SignalAfterKey();
        }
      }
    }
    if (fds[0].revents != 0) {
      std::size_t want = buffer.size();
      // Never reads beyond the cut, so on a hang-up line_bytes_ ends there too: with pass_bytes
      // 1000 and 900 passed, at most 100 are read. The rest is never zero here, as reaching the
      // limit cuts at once.
      if (!cut_ && plan_.pass_bytes != kNoLimit) want = std::min(want, plan_.pass_bytes - passed_);
      const ssize_t got = ::read(master_.fd(), buffer.data(), want);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        // EIO: the slave is closed everywhere, so the door has ended.
        master_.Reset();
        break;
      }
      kept_slave_.Reset();  // the door has its own end open
      line_bytes_.append(buffer.data(), static_cast<std::size_t>(got));
      if (!cut_) {
        const platform::FdTransfer put = platform::WriteAll(
            to_caller_.fd(), {reinterpret_cast<const std::uint8_t*>(buffer.data()), static_cast<std::size_t>(got)});
        passed_ += put.bytes;
        if (passed_ == plan_.pass_bytes) CutLine();
      }
    }
  }
  // Gives the caller its end of file when the door ended the line without a cut.
  to_caller_.Reset();
  std::lock_guard lock(relay_mutex_);
  relay_done_ = true;
  relay_ended_.notify_all();
}

// Waits for the door first and the relay second, so the door's last output is not lost. A relay
// that has not ended by itself within five seconds is stopped with a byte on the stop pipe. The
// join is what makes the relay's counters readable without a lock.
ExitStatus RelayedCall::Finish(std::chrono::milliseconds limit) {
  const ExitStatus status = door_->Finish(limit);
  {
    // What the door sent before it ended is still to be read from the master.
    std::unique_lock lock(relay_mutex_);
    relay_ended_.wait_for(lock, std::chrono::seconds(5), [this] { return relay_done_; });
  }
  if (relay_.joinable()) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(stop_write_.fd(), &byte, 1);
    relay_.join();
  }
  return status;
}

// ---------------------------------------------------------------------------

std::vector<Settlement> SettlementsOnScreen(std::string_view screen) {
  const PlainScreen plain(screen);
  std::vector<std::pair<std::size_t, Game>> headings;
  for (const Title& title : kTitles) {
    for (std::size_t at = plain.text.find(title.text); at != std::string::npos;
         at = plain.text.find(title.text, at + 1)) {
      headings.emplace_back(at, title.game);
    }
  }
  // Titles were collected kind by kind; sorting by position puts the games in the order they were
  // played.
  std::sort(headings.begin(), headings.end());
  std::vector<Settlement> settlements;
  for (std::size_t i = 0; i < headings.size(); ++i) {
    // A game's text runs up to the next title, so with headings at 100 and 900 the first is parsed
    // in [100, 900) and the second to the end of the screen.
    const std::size_t to = i + 1 < headings.size() ? headings[i + 1].first : plain.text.size();
    Settlement game;
    game.game = headings[i].second;
    if (!ParseGame(plain, headings[i].first, to, game)) {
      // Only the last game may be unsettled, as when the call was cut in the middle of it; it is
      // left out of the result.
      if (i + 1 < headings.size()) {
        throw std::runtime_error("game " + std::to_string(i + 1) + " was left unsettled for another game");
      }
      break;
    }
    settlements.push_back(game);
  }
  return settlements;
}

// Goes on from its own running sum, not from the stakes shown, so each screen figure is checked
// against all the bets before it.
Tallies TalliesAfter(Tallies start, const std::vector<Settlement>& settlements) {
  Tallies tallies = start;
  int number = 0;
  for (const Settlement& game : settlements) {
    ++number;
    std::int32_t now = 0;
    if (game.k_bytes) {
      EXPECT_EQ(game.stake, tallies.download_k) << "game " << number << ": the K stake shown is the last tally";
      // A K-byte win takes the bet off what the caller has downloaded.
      tallies.download_k += game.won ? -game.bet : game.bet;
      tallies.k_settled = true;
      now = tallies.download_k;
    } else {
      EXPECT_EQ(game.stake, tallies.time_bank) << "game " << number << ": the minutes stake shown is the last tally";
      // Added in 64 bits so the sum cannot overflow before it is clamped.
      tallies.time_bank = HeldIn16Bits(std::int64_t{tallies.time_bank} + (game.won ? game.bet : -game.bet));
      now = tallies.time_bank;
    }
    if (game.shown) {
      EXPECT_EQ(*game.shown, now) << "game " << number << ": the result line against the verdict";
    }
  }
  return tallies;
}

// Changes only the tally fields of one record and leaves every other byte of the file as it was,
// so a comparison also catches stray writes. Throws when the file does not hold the whole slot.
std::string UserFileWithTallies(std::string bytes, std::size_t slot, Tallies tallies, double k_per_download) {
  const std::size_t at = slot * casino::kUserRecordSize;
  if (bytes.size() < at + casino::kUserRecordSize) throw std::invalid_argument("no such slot in the user file");
  casino::UserRecordImage record;
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), record.bytes.size(), record.bytes.begin());
  record.SetDownloadK(runtime::Real48::FromInt32(tallies.download_k));
  if (tallies.k_settled) {
    // With a tally of 125 and 50 K per download, 2.5 rounds to 3. Without a settled K-byte game
    // the stored count stays untouched.
    record.SetDownloads(static_cast<std::int16_t>(std::lround(tallies.download_k / k_per_download)));
  }
  record.SetTimeBank(tallies.time_bank);
  std::copy(record.bytes.begin(), record.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}

std::string UserFileDifference(std::string_view expected, std::string_view actual) {
  std::string text;
  if (expected.size() != actual.size()) {
    text += "size " + std::to_string(actual.size()) + " instead of " + std::to_string(expected.size()) + "; ";
  }
  int shown = 0;
  // Covers the common length only; bytes beyond it show up just as the size difference above.
  // After 12 differing bytes the list ends in "...".
  for (std::size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) {
    if (expected[i] == actual[i]) continue;
    if (++shown > 12) {
      text += "...";
      break;
    }
    char line[80];
    std::snprintf(line, sizeof line, "slot %zu byte %zu: %02X instead of %02X; ", i / casino::kUserRecordSize,
                  i % casino::kUserRecordSize, static_cast<unsigned char>(actual[i]),
                  static_cast<unsigned char>(expected[i]));
    text += line;
  }
  return text;
}

std::optional<Environment> FakeClockEnvironment(std::string_view faketime, bool monotonic_too) {
  const char* library = FakeTimeLibrary();
  if (library == nullptr) return std::nullopt;
  // The sanitizers' runtime wants to be first among the libraries; the
  // preloaded clock comes before it, which is harmless here.
  const char* asan = ::getenv("ASAN_OPTIONS");
  // Keeps options already set and adds to them: "detect_leaks=0" becomes
  // "detect_leaks=0:verify_asan_link_order=0".
  const std::string asan_options =
      std::string(asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
  // With the clock, the random source too, so the games draw alike in every call.
  Environment environment = {{"LD_PRELOAD", std::string(library) + ":" + CASKRO_FIXED_RANDOM_LIBRARY},
                             {"FAKETIME", std::string(faketime)},
                             {"TZ", "UTC0"},
                             {"ASAN_OPTIONS", asan_options}};
  // Leaves the monotonic clock real, so waits measured on it keep their true length while the date
  // is faked.
  if (!monotonic_too) environment.emplace_back("FAKETIME_DONT_FAKE_MONOTONIC", "1");
  return environment;
}

// Starts at least one thread and no more than there are runs. The shared counter hands each index
// to exactly one thread, so uneven runs balance out. run is called from several threads at once
// and must throw only std::exception types, as anything else leaving a thread ends the process.
void RunInParallel(std::size_t count, std::size_t workers, const std::function<void(std::size_t)>& run) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (std::size_t w = 0; w < std::max<std::size_t>(1, std::min(workers, count)); ++w) {
    threads.emplace_back([&] {
      for (std::size_t i = next++; i < count; i = next++) {
        try {
          run(i);
        } catch (const std::exception& e) {
          ADD_FAILURE() << "run " << i << ": " << e.what();
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// hardware_concurrency may return 0 when unknown, which still gives 2 workers; 6 threads give 3,
// and 32 give 8.
std::size_t SweepWorkers() { return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 2, 8); }

}  // namespace testing_support
